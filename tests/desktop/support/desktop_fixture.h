// What the desktop program's dialog tests share: a fresh fake engine
// registered under the engine's class id, the program's log in a file of the
// test's own, a home of the test's own, the headless front end's script cleared, and the main dialog
// made modeless with hooks that record the operations other parts fill in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog/main_dialog.h"
#include "fake_engine.h"
#include "support/temp_dir.h"

namespace desktoptest {

// The main dialog with the later parts' operations recorded.
class RecordingDialog : public tavoran::CMfcTestDlg {
 public:
  using tavoran::CMfcTestDlg::ApplyOptions;
  using tavoran::CMfcTestDlg::CMfcTestDlg;
  using tavoran::CMfcTestDlg::ShowSignedInView;

  std::vector<WORD> broadcasts;
  std::vector<WORD> stops;
  int connects = 0;
  int stopsBeforeExit = 0;
  std::vector<std::vector<std::wstring>> events;

 protected:
  void OnBroadcast(WORD command) override { broadcasts.push_back(command); }
  void OnStopCommand(WORD command) override { stops.push_back(command); }
  void OnStop() override { ++stopsBeforeExit; }
  void OnBnClickedButtonConnect() override { ++connects; }
  void OnEventRtmpactivexdlg1(const std::wstring& type, const std::wstring& data) override {
    events.push_back({type, data});
  }
};

// The message boxes shown so far, as "title: text".
std::vector<std::wstring> MessageBoxTexts();
// A combo box's entries.
std::vector<std::wstring> ListEntries(HWND dialog, int id);
// A control's window text.
std::wstring ControlText(HWND dialog, int id);

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the main dialog (modeless, shown) with the command line and runs its waiting messages.
  RecordingDialog& OpenDialog(std::vector<std::wstring> arguments = {});
  // The program's log so far.
  std::string Log() const;
  // The engine calls so far, GetAudioLevel (polled on its own thread) left out.
  std::vector<std::wstring> EngineCalls() const;

  // The default clip list file (in the test's own home).
  std::filesystem::path ClipListFile() const { return dir_.path() / "home/Documents/tavoran/cw4_filelist.xml"; }

  orvatest::TempDir dir_{"orva-desktop"};
  std::unique_ptr<RecordingDialog> dialog_;
  std::optional<std::string> savedHome_;
};

}  // namespace desktoptest
