// The About box (template 100): the program's icon, its name and version and
// a link to the publisher's page.
#pragma once

#include "controls/hyperlink.h"
#include "ui/dialog.h"

namespace tavoran {

inline constexpr const wchar_t* kProductCaption = L"Tavoran Castwright 4";
inline constexpr const wchar_t* kVersionText = L"4,0,0,1 6841";

namespace id {
inline constexpr int kAboutVersion = 1034, kAboutLink = 1022, kAboutIcon = 2533;
}

class CAboutDlg : public ui::Dialog {
 public:
  CAboutDlg();
  ~CAboutDlg() override;

  CXHyperLink m_link;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;

 private:
  HBITMAP icon_ = nullptr;
};

}  // namespace tavoran
