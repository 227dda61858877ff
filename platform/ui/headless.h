// The front end without a display: modal loops pump the calling thread's
// queue (so timers, posts and sends from workers are served), and every
// question to the user (message box, chooser, popup menu) is answered from a
// script and recorded with its title, text and buttons. Without a scripted
// answer a message box takes its default button and a chooser is cancelled.
//
// Threads: any thread may script and read the records; one lock guards them.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/front_end.h"

namespace ui {

struct AskedRecord {
  std::wstring kind;     // "message box", "open file", "save file", "folder", "font", "colour", "popup"
  std::wstring title;    // a caption or a chooser's title
  std::wstring text;     // a message's text; for a popup its entries, one per line
  std::wstring buttons;  // "OK", "OK Cancel", "Yes No", ...
  int answer = 0;
};

class HeadlessFrontEnd final : public FrontEnd {
 public:
  static HeadlessFrontEnd& Instance();

  // Answers for the next message boxes or popups (a button or command id), in order.
  void ScriptAnswer(int answer);
  // The next chooser's answer.
  void ScriptChooser(ChooserAnswer answer);
  std::vector<AskedRecord> Records();
  // Clears the answers, the records and the modal script.
  void ClearScript();
  // Runs at the start of every headless modal loop with the dialog (it posts
  // input, or ends the dialog); null removes it.
  void SetModalScript(std::function<void(HWND dialog)> script);
  bool HasModalScript();

  void DialogCreated(HWND) override {}
  void RunModal(HWND dialog) override;
  void ModalEnded(HWND) override {}
  int ShowMessageBox(const MessageBoxRequest& request) override;
  ChooserAnswer Choose(const ChooserRequest& request) override;
  UINT TrackPopup(const PopupRequest& request) override;
  void Beep(UINT type) override;

 private:
  std::mutex lock_;
  std::deque<int> answers_;
  std::deque<ChooserAnswer> choosers_;
  std::vector<AskedRecord> records_;
  std::function<void(HWND)> modalScript_;
};

// The names of a message box type's buttons ("Yes No Cancel") and its default answer.
std::wstring ButtonNames(UINT type);
int DefaultAnswer(UINT type);

}  // namespace ui
