// The control's window: a message queue of ours on the host's user-interface
// thread. The graph posts its event notification here (WM_APP+1234), the
// clip source bridge its private messages; the window hands them to the
// graph event handler and the engine.
//
// Threads: created, pumped and destroyed by the host's user-interface thread;
// other threads only post to it. No lock of its own.
#pragma once

#include "engine/control/graph_event_handler.h"

namespace engine {

class ControlWindow {
 public:
  ControlWindow(CGraphBuilder& engine, IHostEvents& host);
  ~ControlWindow();
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  HWND Handle() const { return window_; }

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  CGraphBuilder& engine_;
  IHostEvents& host_;
  GraphEventHandler events_;
  HWND window_ = nullptr;
};

}  // namespace engine
