/*
 * Copies preview frames from the engine on a worker thread into a ring of three buffers, so that
 * the host can read one while the next is filled. The atomic index current publishes a buffer once
 * it is complete.
 */
#include "engine/control/preview_frame_fetcher.h"

#include <exception>

#include "common/debuglog.h"

namespace engine {
namespace {
constexpr DWORD kFetchInterval = 10;
constexpr DWORD kStopTimeout = 5000;
constexpr int kPreviewing = 1;
constexpr int kBroadcasting = 2;
}  // namespace

int PreviewFrameFetcher::Start() {
  orvaDbgLog(TRACE, 1, L"Enter StartFetchFrames");
  Stop();
  // The lambda captures both shared pointers by value and not this, so a thread that outlives Stop
  // still has valid objects.
  const bool started = thread_.Start([engine = engine_, store = store_](CEventHandle& stop) {
    orvaDbgLog(TRACE, 1, L"Start fetch frames thread");
    try {
      do {
        const int state = engine->EngineState();
        if (state == kPreviewing || state == kBroadcasting) Fetch(*engine, *store);
      } while (!stop.Wait(kFetchInterval));
      orvaDbgLog(TRACE, 1, L"fetch frames exit");
    } catch (const std::exception&) {
      orvaDbgLog(TRACE, 0, L"ERROR: Start fetch frames exception");
    }
  });
  return started ? 0 : -1;
}

void PreviewFrameFetcher::Stop() {
  if (!thread_.IsStarted()) return;
  if (thread_.Stop(kStopTimeout, L"Warning: FetchFrames Thread terminated.")) {
    orvaDbgLog(TRACE, 1, L"Thread ended normally");
  }
}

void PreviewFrameFetcher::Fetch(CGraphBuilder& engine, Store& store) {
  // Starting from -1 the first buffer is 0, and 2 wraps to 0.
  const int next = (store.current.load() + 1) % 3;
  Frame& frame = store.frames[next];
  {
    std::lock_guard guard(frame.lock);
    if (FAILED(engine.GetPreviewFrame(frame.pixels, frame.width, frame.height))) return;
  }
  // A failed fetch returns before this, leaving the previous frame current.
  store.current.store(next);
}

bool PreviewFrameFetcher::LatestFrame(std::vector<BYTE>& pixels, int& width, int& height) {
  const int current = store_->current.load();
  if (current < 0) return false;
  Frame& frame = store_->frames[current];
  std::lock_guard guard(frame.lock);
  pixels = frame.pixels;
  width = frame.width;
  height = frame.height;
  return true;
}

}  // namespace engine
