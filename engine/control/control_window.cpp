/*
 * Creates the control's message window and routes what arrives there: the graph's notification
 * goes to the graph event handler, other messages to the host first and, if it leaves them
 * unhandled, on to the engine.
 */
#include "engine/control/control_window.h"

namespace engine {

ControlWindow::ControlWindow(CGraphBuilder& engine, IHostEvents& host)
    : engine_(engine), host_(host), events_(engine, host), window_(winbase::CreateMessageWindow(&Procedure, this)) {}

ControlWindow::~ControlWindow() {
  if (window_) DestroyWindow(window_);
}

LRESULT ControlWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<ControlWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Until the window carries its object pointer there is nobody to route to.
  if (!self) return 0;
  BOOL handled = FALSE;
  if (message == WM_GRAPHNOTIFY) return self->events_.OnMediaControlEvent(message, wParam, lParam, &handled);
  const LRESULT result = self->host_.OnWindowMessage(message, wParam, lParam, &handled);
  if (handled) return result;
  return self->engine_.OnControlWindowMessage(message, wParam, lParam, &handled);
}

}  // namespace engine
