// The application object: prepares the process (controls, sockets, COM),
// honours the class library's "/Register" and "/Unregister" (which end the
// program), registers the automation server for the current user at every
// other start, and runs the main dialog modally; the program ends when it closes.
//
// Threads: the UI thread (the program's main thread).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavoran {

inline constexpr const wchar_t* kSocketsFailed = L"Windows sockets initialization failed.";
inline constexpr const wchar_t* kOleFailed =
    L"OLE initialization failed.  Make sure that the OLE libraries are the correct version.";

class CMfcTestApp {
 public:
  // `arguments`: the command line after the program name; `startUi` starts
  // the front end (false: the program ends). Answers the exit status.
  int InitInstance(const std::vector<std::wstring>& arguments, const std::wstring& programPath,
                   const std::function<bool()>& startUi);

  const wchar_t* m_pszRegistryKey = nullptr;
};

enum class ClassLibrarySwitch { kNone, kRegister, kUnregister };
// The class library's own switches ("/Register", "/Unregister", also with "-", any case).
ClassLibrarySwitch FindClassLibrarySwitch(const std::vector<std::wstring>& arguments);

}  // namespace tavoran
