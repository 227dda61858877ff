/*
 * Keeps a list of journal paths as registry values under one key of the current user. The path is
 * the value's name, so remembering the same journal twice leaves one entry and forgetting it needs
 * no search. Listing the leftovers also prunes entries whose file is gone, and the report logs
 * what remains.
 */
#include "common/recording_journals.h"

#include <filesystem>

#include "common/debuglog.h"
#include "winbase/registry.h"
#include "winbase/text.h"

namespace {

constexpr const wchar_t* kJournalsKey = L"SOFTWARE\\orvantis\\RecordingJournals";
constexpr DWORD kMaxNameChars = 4096;

}  // namespace

void RememberRecordingJournal(const std::string& journalPath) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kJournalsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  // The data is only a filler; the listing reads value names alone.
  const DWORD listed = 1;
  RegSetValueExW(key, winbase::ToWide(journalPath).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&listed),
                 sizeof listed);
  RegCloseKey(key);
}

void ForgetRecordingJournal(const std::string& journalPath) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kJournalsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, winbase::ToWide(journalPath).c_str());
  RegCloseKey(key);
}

std::vector<std::string> LeftoverRecordingJournals() {
  std::vector<std::string> listed;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kJournalsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return listed;
  std::wstring name(kMaxNameChars, L'\0');
  for (DWORD index = 0;; ++index) {
    // Reset on each round, because RegEnumValueW takes the buffer size here and replaces it with
    // the length of the name.
    DWORD chars = kMaxNameChars;
    if (RegEnumValueW(key, index, name.data(), &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    listed.push_back(winbase::ToNarrow(std::wstring_view(name.data(), chars)));
  }
  // Entries are forgotten only after the enumeration has ended, since deleting values during it
  // would shift the indexes and skip some.
  RegCloseKey(key);
  std::vector<std::string> leftover;
  for (const std::string& journal : listed) {
    std::error_code error;
    if (std::filesystem::exists(journal, error)) {
      leftover.push_back(journal);
    } else {
      ForgetRecordingJournal(journal);
    }
  }
  return leftover;
}

void ReportLeftoverRecordingJournals() {
  for (const std::string& journal : LeftoverRecordingJournals()) {
    orvaDbgLogA(ERROR, 0,
                "A recording was not finished: its journal \"%s\" is left; isorecover \"%s\" rebuilds the file",
                journal.c_str(), journal.c_str());
  }
}
