// The "Create Event" dialog (template 139, modal): broadcast type, type and
// title of the event, archive on the server, a local copy and its path, and
// for an account with paid content the paid choices and dollar prices of the
// live event and its archive. OK checks the input in order and writes it into
// the new event's settings as it goes; a refusal shows its message and keeps
// the dialog open (what was written before the refusal stays).
#pragma once

#include <string>
#include <vector>

#include "desktop/event_service/event_service_records.h"
#include "ui/dialog.h"

namespace tavoran {

namespace id {
inline constexpr int kCreateBroadcastType = 2502, kCreateEventType = 2503, kCreateTitle = 1062, kCreateArchive = 2504,
                     kCreateSaveLocal = 2505, kCreatePathLabel = 2509, kCreatePath = 1063, kCreateBrowse = 2510,
                     kCreatePaidLabel = 2521, kCreateLiveLabel = 2522, kCreateLivePaid = 2519, kCreateLiveDollar = 2524,
                     kCreateLivePrice = 2526, kCreateArchiveLabel = 2523, kCreateArchivePaid = 2520,
                     kCreateArchiveDollar = 2525, kCreateArchivePrice = 2507;
}

inline constexpr const wchar_t* kVideoAndAudioText = L"Video and Audio";
inline constexpr const wchar_t* kAudioOnlyText = L"Audio only";
inline constexpr int kMaxEventTitle = 50;

// True for a dollar price: decimal digits with at most one "." and at most
// two digits after it; the empty text too (its value is 0).
bool IsValidPrice(const std::wstring& text);

class CCreateEventDialog : public ui::Dialog {
 public:
  CCreateEventDialog(HWND parent, std::vector<EventType> eventTypes, NewEventSettings& settings, bool audioEnabled,
                     bool videoEnabled, bool paidContent);

  INT_PTR DoModal() { return ui::Dialog::DoModal(parent_); }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;

 private:
  bool ReadPaidChoices();
  bool ReadPrice(int editId, const wchar_t* which, double& price);
  bool ReadLocalCopy();
  void ShowLocalCopyControls();
  void OnBrowse();
  std::wstring Text(int controlId) const;
  std::wstring SelectedText(int listId) const;
  bool Refuse(const wchar_t* text, const wchar_t* title);

  HWND parent_;
  std::vector<EventType> eventTypes_;
  NewEventSettings& settings_;
  bool audioEnabled_;
  bool videoEnabled_;
  bool paidContent_;
};

}  // namespace tavoran
