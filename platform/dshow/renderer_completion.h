// Default handling of EC_COMPLETE: each renderer reports the end of its
// stream, and the host hears of it once, when every renderer that was
// streaming has finished. Counting starts when the graph leaves the stopped
// state and ends when it stops or seeks. A host may wait for the count to
// finish (or for an abort) without taking events from the queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "strmbase/stream_interfaces.h"

namespace dshow {

class RendererCompletion {
 public:
  // Starts counting the end of stream of these renderers (pointers used only
  // to tell them apart, never called).
  void Arm(const std::vector<IBaseFilter*>& renderers);
  void Disarm();
  // Counts these renderers too (those already counted stay counted once);
  // nothing while disarmed.
  void Join(const std::vector<IBaseFilter*>& renderers);
  // Records one EC_COMPLETE (its result and the renderer that sent it, which
  // may be null). True exactly once, when as many reports came as there are
  // renderers: *overall is then the first failure reported, else S_OK. A
  // renderer that reports twice counts once; any other sender counts each
  // time (it stands for a renderer the graph could not tell). Reports while
  // disarmed are dropped.
  bool Finish(HRESULT result, IBaseFilter* sender, HRESULT* overall);
  // An abort (EC_ERRORABORT, EC_USERABORT) ends the waits under way.
  void Abort(LONG eventCode);
  // Waits up to `milliseconds` for the count to finish (it may have finished
  // before) or an abort during the wait: EC_COMPLETE, the abort's code, or 0
  // (time-out, or disarmed meanwhile).
  LONG Wait(DWORD milliseconds);

 private:
  std::mutex lock_;
  std::condition_variable ended_;  // the count finished, an abort came or it was disarmed
  std::uint64_t aborts_ = 0;       // aborts so far
  LONG lastAbort_ = 0;
  bool armed_ = false;
  bool reported_ = false;
  std::set<IBaseFilter*> renderers_;  // counted when the graph left the stopped state
  std::set<IBaseFilter*> finished_;   // renderers heard from
  std::size_t othersFinished_ = 0;    // reports from senders that are not among the renderers
  HRESULT overall_ = S_OK;
};

}  // namespace dshow
