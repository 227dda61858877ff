// The control's handler of the graph's event notification: each WM_APP+1234
// on the control window drains the current graph's event queue, keeps the
// engine's last error up to date, turns the writers' statistics and status,
// the clip end and the remote exit request into host events, and at the end
// decides whether the graph stopped for good (destroyed, OnStop), is left
// stopped for the engine's reconnect thread, or runs on.
//
// Threads: only the control window's thread (the host's user-interface
// thread), so host events fire there. Takes no lock of its own; the engine's
// calls take theirs. The engine's polling threads leave the queue alone while
// a window is bound, so no event is handled twice.
#pragma once

#include <set>
#include <string>

#include "engine/pipeline/graph_builder.h"

namespace engine {

// The host's events, fired on the control window's thread.
class IHostEvents {
 public:
  virtual ~IHostEvents() = default;
  // `result` may be null (the remote exit request has none).
  virtual void OnEvent(const std::wstring& type, const wchar_t* result) = 0;
  virtual void OnStop(const std::wstring& result) = 0;
  // The control window's whole area is to be drawn again.
  virtual void Repaint() = 0;
  // The control window's other messages, offered to the host before the
  // engine; a host that handles one sets *handled.
  virtual LRESULT OnWindowMessage(UINT, WPARAM, LPARAM, BOOL*) { return 0; }
};

class GraphEventHandler {
 public:
  GraphEventHandler(CGraphBuilder& engine, IHostEvents& host) : engine_(engine), host_(host) {}

  // The WM_APP+1234 handler: always handled, always 0.
  LRESULT OnMediaControlEvent(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);

 private:
  // What one drain has seen so far.
  struct Drain {
    bool stop = false;
    bool audioTimeout = false;
    int batchCode = 0;  // the type of the last report, or the stop reason once stopped
  };

  void Handle(Drain& drain, LONG code, LONG_PTR param1, LONG_PTR param2);
  void OnErrorAbort(Drain& drain, LONG_PTR param1, LONG_PTR param2);
  void OnWriterStatistics(Drain& drain, LONG_PTR param1, LONG_PTR param2);
  void OnWriterStatus(Drain& drain, LONG_PTR param1, LONG_PTR param2);
  void OnMuxStatus(Drain& drain, LONG_PTR param1, LONG_PTR param2);
  void OnOutputFailed(Drain& drain, LONG_PTR param1, LONG_PTR param2);
  // A writer's output lost for good (its reconnection gave up) while other
  // writers still take data: only that output ends.
  bool OtherOutputsGoOn(LONG_PTR param2);
  void Report(int type, const wchar_t* result);
  void Stop(Drain& drain, int reason);
  void Finish(const Drain& drain);

  CGraphBuilder& engine_;
  IHostEvents& host_;
  // The writers whose last status was "disconnected" (lost for good), by sink id.
  std::set<std::string> lostSinks_;
};

}  // namespace engine
