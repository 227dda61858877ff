// The "Live Event Already In Progress" dialog (template 140, modal): names the
// account's running event and lets the operator resume it ("Resume Event",
// IDCANCEL, focused and in a large bold font) or archive it ("Archive Event",
// IDOK).
#pragma once

#include <string>

#include "ui/dialog.h"
#include "ui/fonts.h"

namespace tavoran {

namespace id {
inline constexpr int kRunningEventName = 1062, kRunningEventType = 2506;
}

class CEventAlreadyRunningDialog : public ui::Dialog {
 public:
  CEventAlreadyRunningDialog(std::wstring name, std::wstring type);
  ~CEventAlreadyRunningDialog() override;

 protected:
  BOOL OnInitDialog() override;

 private:
  std::wstring name_;
  std::wstring type_;
  HFONT resumeFont_ = nullptr;
};

}  // namespace tavoran
