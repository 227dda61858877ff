/*
 * Stands in for the user when no native front end is installed. Tests queue answers beforehand;
 * message boxes and popups take theirs from one shared queue, choosers from another, and each
 * request is recorded with the answer given. Modal dialogs run a real message loop on the calling
 * thread, optionally started by a script. One mutex guards the queues, the records and the script,
 * while the installed front end is a separate atomic pointer.
 */
#include "ui/headless.h"

#include <atomic>

#include "ui/common_dialogs.h"
#include "ui/dialogs.h"

namespace ui {
namespace {

std::atomic<FrontEnd*> g_frontEnd{nullptr};

std::wstring ChooserName(ChooserKind kind) {
  switch (kind) {
    case ChooserKind::kOpenFile: return L"open file";
    case ChooserKind::kSaveFile: return L"save file";
    case ChooserKind::kFolder: return L"folder";
    case ChooserKind::kFont: return L"font";
    case ChooserKind::kColour: return L"colour";
  }
  return L"chooser";
}

}  // namespace

FrontEnd& CurrentFrontEnd() {
  FrontEnd* installed = g_frontEnd.load();
  return installed ? *installed : HeadlessFrontEnd::Instance();
}

// Keeps only the pointer and deletes neither the old nor the new front end, so an installed one
// must outlive its use.
void SetFrontEnd(FrontEnd* frontEnd) { g_frontEnd.store(frontEnd); }

std::wstring ButtonNames(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return L"OK Cancel";
    case MB_ABORTRETRYIGNORE: return L"Abort Retry Ignore";
    case MB_YESNOCANCEL: return L"Yes No Cancel";
    case MB_YESNO: return L"Yes No";
    case MB_RETRYCANCEL: return L"Retry Cancel";
    default: return L"OK";
  }
}

// Rows follow the MB_ type values 0 to 5, columns the default button. MB_YESNO | MB_DEFBUTTON2 is
// row 4, column 1: IDNO. Types with fewer than three buttons repeat their last one, and values
// outside the table give IDOK.
int DefaultAnswer(UINT type) {
  static constexpr int kAnswers[][3] = {{IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},
                                        {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
                                        {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL}};
  const UINT kind = type & MB_TYPEMASK;
  const UINT button = (type & MB_DEFMASK) >> 8;
  if (kind > 5 || button > 2) return IDOK;
  return kAnswers[kind][button];
}

HeadlessFrontEnd& HeadlessFrontEnd::Instance() {
  static HeadlessFrontEnd* instance = new HeadlessFrontEnd;  // used until the process ends
  return *instance;
}

void HeadlessFrontEnd::ScriptAnswer(int answer) {
  std::lock_guard guard(lock_);
  answers_.push_back(answer);
}

void HeadlessFrontEnd::ScriptChooser(ChooserAnswer answer) {
  std::lock_guard guard(lock_);
  choosers_.push_back(std::move(answer));
}

// Returns a copy, so the caller can read it without the lock while other threads add records.
std::vector<AskedRecord> HeadlessFrontEnd::Records() {
  std::lock_guard guard(lock_);
  return records_;
}

void HeadlessFrontEnd::ClearScript() {
  std::lock_guard guard(lock_);
  answers_.clear();
  choosers_.clear();
  records_.clear();
  modalScript_ = nullptr;
}

void HeadlessFrontEnd::SetModalScript(std::function<void(HWND)> script) {
  std::lock_guard guard(lock_);
  modalScript_ = std::move(script);
}

bool HeadlessFrontEnd::HasModalScript() {
  std::lock_guard guard(lock_);
  return static_cast<bool>(modalScript_);
}

void HeadlessFrontEnd::RunModal(HWND dialog) {
  ShowWindow(dialog, SW_SHOW);
  std::function<void(HWND)> script;
  {
    std::lock_guard guard(lock_);
    // Copied so that it runs without the lock: the script may itself call ScriptAnswer or open a
    // message box, and locking this mutex twice on one thread would deadlock.
    script = modalScript_;
  }
  if (script) script(dialog);
  MSG message;
  // Tested before the first wait, so a script that already ended the dialog doesn't leave the loop
  // blocked in GetMessageW.
  while (!DialogEnded(dialog)) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // GetMessageW has consumed the WM_QUIT, so it is posted again with the same exit code.
      PostQuitMessage(static_cast<int>(message.wParam));  // the outer loop ends too
      break;
    }
    if (got < 0) break;
    ProcessMessage(&message);
  }
}

int HeadlessFrontEnd::ShowMessageBox(const MessageBoxRequest& request) {
  std::lock_guard guard(lock_);
  int answer = DefaultAnswer(request.type);
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  records_.push_back({L"message box", request.caption, request.text, ButtonNames(request.type), answer});
  return answer;
}

ChooserAnswer HeadlessFrontEnd::Choose(const ChooserRequest& request) {
  std::lock_guard guard(lock_);
  // A default answer has `ok` false, so an empty queue means cancelled.
  ChooserAnswer answer;
  if (!choosers_.empty()) {
    answer = std::move(choosers_.front());
    choosers_.pop_front();
  }
  records_.push_back(
      {ChooserName(request.kind), request.title, request.initial, L"OK Cancel", answer.ok ? IDOK : IDCANCEL});
  return answer;
}

UINT HeadlessFrontEnd::TrackPopup(const PopupRequest& request) {
  std::lock_guard guard(lock_);
  std::wstring entries;
  for (const MenuEntry& entry : request.entries) {
    std::wstring line = entry.id ? entry.text : L"-";
    if (entry.checked) line += L" [checked]";
    if (entry.disabled) line += L" [disabled]";
    if (entry.isDefault) line += L" [default]";
    entries += line + L"\n";
  }
  // 0 means nothing was chosen, which is also the result when no answer is queued.
  int answer = 0;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  for (const MenuEntry& entry : request.entries) {
    if (static_cast<int>(entry.id) == answer && entry.disabled) answer = 0;  // a disabled entry cannot be chosen
  }
  // Recorded after the check for disabled entries, so the record holds what the caller receives.
  records_.push_back({L"popup", L"", entries, L"", answer});
  return static_cast<UINT>(answer);
}

void HeadlessFrontEnd::Beep(UINT type) {
  std::lock_guard guard(lock_);
  records_.push_back({L"beep", L"", std::to_wstring(type), L"", 0});
}

}  // namespace ui
