// Tavoran: the operator's program. It hosts the streaming engine control
// (registered by its CLSID) in its main dialog on the native front end.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "app/tavoran_app.h"
#include "common/debuglog.h"
#include "ui_wx/wx_ui.h"
#include "winbase/text.h"

namespace {

std::wstring ProgramPath(const char* fallback) {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return winbase::ToWide(length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string(fallback));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(winbase::ToWide(argv[i]));
  orvaDbgInitialiseModule(L"Tavoran");
  tavoran::CMfcTestApp app;
  bool started = false;
  const int status =
      app.InitInstance(arguments, ProgramPath(argv[0]), [&] { return started = ui_wx::Start("Tavoran"); });
  if (started) ui_wx::Stop();
  orvaDbgTerminate();
  return status;
}
