// The "Connection Interrupted" notice (template 148): shown without blocking
// while the engine reconnects. "Stop Reconnecting" (or Escape) asks its
// parent, the main dialog, to stop (WM_APP + 2) and closes the window; the
// main dialog owns the object and lets it go once the window is gone.
#pragma once

#include "ui/dialog.h"
#include "ui/fonts.h"
#include "winbase/message.h"

namespace tavoran {

inline constexpr UINT kConnectionStopRequest = WM_APP + 2;

namespace id {
inline constexpr int kConnectionIcon = 2521, kConnectionReconnecting = 2518;
}

class CConnectionInterruptedDialog : public ui::Dialog {
 public:
  explicit CConnectionInterruptedDialog(HWND parent);
  ~CConnectionInterruptedDialog() override;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override { OnCancel(); }
  void OnCancel() override;

 private:
  HWND parent_;
  HFONT boldFont_ = nullptr;
};

}  // namespace tavoran
