// The windowless preview's frames: a thread of its own fetches the engine's
// latest preview frame every 10 ms while a preview or broadcast runs, into
// the buffer after the current one of three, and then makes that buffer
// current; the host reads the current one.
//
// Threads: the fetching thread (a CEngineThread, whose stop event exists
// before the thread starts, so a stop right after the start ends it at once)
// and the host's thread (Start, Stop, LatestFrame). Each buffer has its own
// lock, held only while that buffer is written or copied; no other lock is
// taken under it. The engine takes its own locks.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/pipeline/engine_thread.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {

class PreviewFrameFetcher {
 public:
  explicit PreviewFrameFetcher(std::shared_ptr<CGraphBuilder> engine) : engine_(std::move(engine)) {}
  ~PreviewFrameFetcher() { Stop(); }
  PreviewFrameFetcher(const PreviewFrameFetcher&) = delete;
  PreviewFrameFetcher& operator=(const PreviewFrameFetcher&) = delete;

  // Stops a fetching thread that runs and starts a new one: 0, or -1 when it could not start.
  int Start();
  // Waits up to 5 s for the thread; a late one is let go with a warning.
  void Stop();
  bool Running() { return thread_.IsStarted(); }
  // The latest complete frame; false while there is none.
  bool LatestFrame(std::vector<BYTE>& frame, int& width, int& height);

 private:
  struct Frame {
    std::mutex lock;
    std::vector<BYTE> pixels;
    int width = 0;
    int height = 0;
  };
  // What the thread touches: kept alive by the thread even when it is let go.
  struct Store {
    std::array<Frame, 3> frames;
    std::atomic<int> current{-1};  // -1 before the first frame
  };
  static void Fetch(CGraphBuilder& engine, Store& store);

  std::shared_ptr<CGraphBuilder> engine_;
  std::shared_ptr<Store> store_ = std::make_shared<Store>();
  CEngineThread thread_;
};

}  // namespace engine
