// Threads: renderers report from their streaming threads while the graph
// arms and disarms from the host's thread; one lock guards the count.
#include "dshow/renderer_completion.h"

namespace dshow {

void RendererCompletion::Arm(const std::vector<IBaseFilter*>& renderers) {
  std::lock_guard lock(lock_);
  armed_ = true;
  reported_ = false;
  renderers_ = std::set<IBaseFilter*>(renderers.begin(), renderers.end());
  finished_.clear();
  othersFinished_ = 0;
  overall_ = S_OK;
}

void RendererCompletion::Disarm() {
  std::lock_guard lock(lock_);
  armed_ = false;
}

void RendererCompletion::Join(const std::vector<IBaseFilter*>& renderers) {
  std::lock_guard lock(lock_);
  if (armed_) renderers_.insert(renderers.begin(), renderers.end());
}

bool RendererCompletion::Finish(HRESULT result, IBaseFilter* sender, HRESULT* overall) {
  std::lock_guard lock(lock_);
  if (!armed_ || reported_) return false;
  if (renderers_.contains(sender)) {
    finished_.insert(sender);
  } else {
    ++othersFinished_;
  }
  if (FAILED(result) && SUCCEEDED(overall_)) overall_ = result;
  if (finished_.size() + othersFinished_ < renderers_.size()) return false;
  reported_ = true;
  *overall = overall_;
  return true;
}

}  // namespace dshow
