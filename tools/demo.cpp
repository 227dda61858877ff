// `make run`: a short demonstration of what the system can do so far.
// Settings go to a temporary registry folder, so the demonstration leaves the
// user's settings alone.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "com/bstr.h"
#include "com/cocreate.h"
#include "com/variant.h"
#include "winbase/clock.h"
#include "winbase/format.h"
#include "winbase/registry.h"
#include "winbase/text.h"
#include "winbase/thread.h"

namespace {

void Show(const std::wstring& line) { std::printf("%s\n", winbase::ToNarrow(line).c_str()); }

void ShowLogLine() {
  Show(L"A log line in the system's own format:");
  // Each specifier has to match its argument's width: %hs takes a narrow string inside the wide
  // format, and %I64d takes the 64-bit value whole. %8d pads 42 with six spaces in front.
  Show(winbase::FormatW(L"%s\t(%4x) %8d  %hs %I64d", L"orva-demo", GetCurrentThreadId(), 42,
                        "streamed bytes:", 123456789012LL));
}

void ShowRegistry() {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\orvantis\\Demo", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  DWORD bitrate = 2500000;
  RegSetValueExW(key, L"VideoBitrate", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bitrate), sizeof bitrate);
  DWORD read = 0, size = sizeof read, type = 0;
  // The name is spelled in lower case here to show that lookup ignores case. `size` goes in as the
  // room in `read`, so it must be set before the call.
  LONG rc = RegQueryValueExW(key, L"videobitrate", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size);
  RegCloseKey(key);
  Show(winbase::FormatW(L"Registry: wrote VideoBitrate=%u, read back videobitrate=%u (result %d)", bitrate, read, rc));
}

void ShowAutomation() {
  CComVariant value(L"1500");
  // Source and destination are the same variant, so the text is replaced by the number in place;
  // lVal means something only when hr is a success.
  HRESULT hr = VariantChangeType(&value, &value, 0, VT_I4);
  Show(winbase::FormatW(L"Automation: text \"1500\" as a number: %d (hr 0x%08X)", value.lVal, hr));
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CLSID unknownClass;
  // A freshly made GUID matches no registered class, so the creation below is expected to fail and
  // leave no object to release.
  CoCreateGuid(&unknownClass);
  IUnknown* object = nullptr;
  hr = CoCreateInstance(unknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
  Show(winbase::FormatW(L"COM: creating an unregistered class answers 0x%08X", hr));
  CoUninitialize();
}

}  // namespace

int main() {
  std::filesystem::path registry = std::filesystem::temp_directory_path() / "orva-demo-registry";
  std::filesystem::create_directories(registry);
  // Set before ShowRegistry makes the first registry call, so that its key lands in the temporary
  // folder that remove_all deletes.
  setenv("ORVA_REGISTRY_DIR", registry.c_str(), 1);

  ShowLogLine();
  ShowRegistry();
  ShowAutomation();
  std::filesystem::remove_all(registry);
  return 0;
}
