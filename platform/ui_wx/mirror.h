// The native widgets of one top-level window of the model (a dialog, or a
// window of ours such as a video window, which gets a frame showing its surface): made, updated and
// removed so they show what the model holds (Sync), and the widgets' events
// turned into the model's input calls.
//
// Threads: the UI thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/control_state.h"

// The platform's headers come before wxWidgets': GTK's headers define TRUE and FALSE as macros.
#include <wx/dialog.h>

namespace ui_wx {

// Asks the front end to bring every mirror in line with the model soon (after
// a native event changed the model outside a drain of the queue).
void ScheduleSync();

class Mirror {
 public:
  explicit Mirror(HWND dialog);
  ~Mirror();
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  wxDialog* Frame() const { return frame_; }
  HWND Dialog() const { return dialog_; }
  // Brings the widgets in line with the model; false once the dialog is gone.
  bool Sync();
  // Repaints the widgets that show a window's surface (video frames).
  void RefreshSurfaces();
  // The widget of a model window, null when it has none.
  wxWindow* WidgetOf(HWND window) const;

 private:
  void ApplyDialogBackground();
  struct Entry {
    HWND hwnd = nullptr;
    wxWindow* widget = nullptr;
    ui::ControlKind kind = ui::ControlKind::kNone;
    bool surface = false;  // shows the window's frame
    ui::ControlState shown;
    ui::ControlColours colours;
    std::vector<std::vector<DWORD>> icons;  // a list view's composed icons as shown
  };

  void SyncChildren(HWND parent, wxWindow* parentWidget);
  void RemoveGoneWidgets();
  Entry Create(HWND window, wxWindow* parentWidget);
  void Update(Entry& entry);
  void UpdateLook(Entry& entry, const ui::ControlState& state);
  void UpdateIcons(Entry& entry, const ui::ControlState& state);
  void BindEvents(Entry& entry);
  void OnKey(wxKeyEvent& event);
  void RestoreNativeFocus();

  HWND dialog_;
  wxDialog* frame_ = nullptr;
  wxWindow* ownSurface_ = nullptr;  // a top-level window of ours that is no dialog shows its surface
  std::map<HWND, Entry> entries_;
  HWND shownFocus_ = nullptr;
  HWND lastFocus_ = nullptr;  // the last of its controls that had the focus
  wxSize requestedClient_;
  bool syncing_ = false;  // native events raised by our own updates are not the user's
};

}  // namespace ui_wx
