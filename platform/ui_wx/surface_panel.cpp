#include "ui_wx/surface_panel.h"

// The platform's headers come before wxWidgets': GTK's headers define TRUE and FALSE as macros.
#include <wx/dcbuffer.h>
#include <wx/image.h>

namespace ui_wx {

SurfacePanel::SurfacePanel(wxWindow* parent, HWND window, const wxPoint& at, const wxSize& size)
    : wxPanel(parent, wxID_ANY, at, size), window_(window) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &SurfacePanel::OnPaint, this);
}

void SurfacePanel::ShowNewFrame() {
  winbase::WindowFrame frame;
  if (!winbase::GetWindowFrame(window_, &frame)) return;
  if (frame.width == shown_.width && frame.height == shown_.height && frame.pixels == shown_.pixels) return;
  shown_ = std::move(frame);
  Refresh(false);
  Update();  // paint now: a loop pumped by hand does not run GTK's frame clock
}

void SurfacePanel::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  if (shown_.width <= 0 || size.x <= 0 || size.y <= 0) {
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    return;
  }
  wxImage image(shown_.width, shown_.height, false);
  unsigned char* rgb = image.GetData();
  const size_t pixels = static_cast<size_t>(shown_.width) * shown_.height;
  for (size_t i = 0; i < pixels; ++i) {  // B G R x -> R G B
    rgb[i * 3] = shown_.pixels[i * 4 + 2];
    rgb[i * 3 + 1] = shown_.pixels[i * 4 + 1];
    rgb[i * 3 + 2] = shown_.pixels[i * 4];
  }
  if (image.GetWidth() != size.x || image.GetHeight() != size.y)
    image.Rescale(size.x, size.y, wxIMAGE_QUALITY_BILINEAR);
  dc.DrawBitmap(wxBitmap(image), 0, 0);
}

}  // namespace ui_wx
