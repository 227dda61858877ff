// A widget showing a model window's surface: the last frame kept for the
// window (a video renderer's), scaled to the widget.
//
// Threads: the UI thread.
#pragma once

#include "winbase/window.h"

// The platform's headers come before wxWidgets': GTK's headers define TRUE and FALSE as macros.
#include <wx/panel.h>

namespace ui_wx {

class SurfacePanel final : public wxPanel {
 public:
  SurfacePanel(wxWindow* parent, HWND window, const wxPoint& at, const wxSize& size);
  // Repaints when the window's frame changed since the last paint.
  void ShowNewFrame();

 private:
  void OnPaint(wxPaintEvent& event);

  HWND window_;
  winbase::WindowFrame shown_;
};

}  // namespace ui_wx
