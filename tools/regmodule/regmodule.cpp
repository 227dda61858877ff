// regmodule: registers (or with -u unregisters) modules through their
// DllRegisterServer (DllUnregisterServer), so intelligent connect and
// CoCreateInstance find their classes: regmodule [-u] MODULE...
// Exit status: 0 when every module answered success, 1 otherwise, 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "com/cocreate.h"
#include "winbase/module.h"
#include "winbase/text.h"

namespace {

using RegistrationEntry = HRESULT (*)();

int Register(const char* path, bool unregister) {
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  HMODULE module = LoadLibraryA(path);
  if (!module) {
    std::fprintf(stderr, "regmodule: %s: cannot be loaded\n", path);
    return 1;
  }
  auto call = reinterpret_cast<RegistrationEntry>(GetProcAddress(module, entry));
  if (!call) {
    std::fprintf(stderr, "regmodule: %s: no %s\n", path, entry);
    return 1;
  }
  const HRESULT hr = call();
  std::printf("%s %s 0x%08X\n", entry, path, static_cast<unsigned>(hr));
  return FAILED(hr) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool unregister = argc > 1 && std::strcmp(argv[1], "-u") == 0;
  if (unregister) ++first;
  if (first >= argc) {
    std::fprintf(stderr, "usage: regmodule [-u] MODULE...\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int status = 0;
  for (int i = first; i < argc; ++i) status |= Register(argv[i], unregister);
  CoUninitialize();
  return status;
}
