// One of the main dialog's device drop-down lists as the event service
// client sees it (find, append, remove, select), over the combo box's messages.
#pragma once

#include "desktop/event_service/event_service_dialog.h"

namespace tavoran {

class ComboSourceList : public SourceList {
 public:
  // The combo box `controlId` of `dialog`, looked up at every call (the
  // dialog's window exists only once it is created).
  ComboSourceList(const HWND& dialog, int controlId) : dialog_(dialog), controlId_(controlId) {}

  int Find(const std::wstring& text) const override;
  void Append(const std::wstring& text) override;
  void Remove(int index) override;
  int Selected() const override;
  void Select(int index) override;

 private:
  HWND Combo() const;

  const HWND& dialog_;
  const int controlId_;
};

}  // namespace tavoran
