// Threads: renderers report from their streaming threads while the graph
// arms and disarms from the host's thread and a host thread may wait; one
// lock guards the count, the waits sleep on its condition.
#include "dshow/renderer_completion.h"

#include "strmbase/evcode.h"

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
  ended_.notify_all();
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
  ended_.notify_all();
  return true;
}

void RendererCompletion::Abort(LONG eventCode) {
  std::lock_guard lock(lock_);
  ++aborts_;
  lastAbort_ = eventCode;
  ended_.notify_all();
}

LONG RendererCompletion::Wait(DWORD milliseconds) {
  std::unique_lock lock(lock_);
  const std::uint64_t abortsBefore = aborts_;
  const auto over = [&] { return reported_ || aborts_ != abortsBefore || !armed_; };
  if (milliseconds == INFINITE) {
    ended_.wait(lock, over);
  } else {
    ended_.wait_for(lock, std::chrono::milliseconds(milliseconds), over);
  }
  if (reported_) return EC_COMPLETE;
  return aborts_ != abortsBefore ? lastAbort_ : 0;
}

}  // namespace dshow
