// Memory of start/stop cycles: one engine control in this process starts and
// stops a broadcast of the synthetic devices into an MP4 file 60 times (one
// second each) and the resident set size (VmRSS) is read after the first
// cycle and after the last. What a stopped broadcast held must be released:
// the target is at most 10 % growth from the first cycle to the last.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "com/cocreate.h"
#include "support/temp_dir.h"
#include "tools/castctl/control_client.h"
#include "winbase/clock.h"
#include "winbase/message.h"
#include "winbase/thread.h"

namespace {

constexpr int kCycles = 60;  // ORVA_BENCH_CYCLES gives another number (a quick look)
constexpr DWORD kBroadcastMs = 1000;
constexpr double kTarget = 1.10;

// VmRSS of this process in kB.
long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Hands out this thread's messages (the control window's) for `milliseconds`.
void Pump(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < milliseconds) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
}

bool Succeeded(const castctl::CallResult& result, const char* what) {
  if (SUCCEEDED(result.hr)) return true;
  std::printf("engine_cycles: %s failed: 0x%08X\n", what, static_cast<unsigned>(result.hr));
  return false;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  orvatest::TempDir dir("orva-bench-cycles");
  setenv("ORVA_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result = 1;
  {
    castctl::ControlClient control;
    if (FAILED(control.Create(ORVA_BUILD_LIB_DIR "/castengine.so"))) {
      std::printf("engine_cycles: the control cannot be made\n");
      return 1;
    }
    const std::wstring file = (dir / "cycle.mp4").wstring();
    const bool ready = Succeeded(control.Call(L"InitEncoder", nullptr), "InitEncoder") &&
                       Succeeded(control.SetConfig(L"LoadLibraryPath", L"."), "LoadLibraryPath") &&
                       Succeeded(control.Put(L"DestinationURL", file), "DestinationURL") &&
                       Succeeded(control.Put(L"VideoWidth", L"1280"), "VideoWidth") &&
                       Succeeded(control.Put(L"VideoHeight", L"720"), "VideoHeight");
    long first = 0;
    long last = 0;
    const char* asked = std::getenv("ORVA_BENCH_CYCLES");
    const int cycles = asked ? std::atoi(asked) : kCycles;
    for (int cycle = 1; ready && cycle <= cycles; ++cycle) {
      if (!Succeeded(control.Call(L"StartBroadcast", nullptr), "StartBroadcast")) break;
      Pump(kBroadcastMs);
      if (!Succeeded(control.Call(L"StopBroadcast", nullptr), "StopBroadcast")) break;
      Pump(50);
      last = ResidentKilobytes();

      if (cycle == 1) first = last;
      if (cycle == cycles) result = 0;
    }
    control.Release();
    if (result == 0) {
      const double growth = static_cast<double>(last) / static_cast<double>(first);
      std::printf(
          "engine_cycles: resident set after cycle 1 %ld kB, after cycle %d %ld kB: ratio %.3f (target <= %.2f): %s\n",
          first, cycles, last, growth, kTarget, growth <= kTarget ? "met" : "missed");
    }
  }
  CoUninitialize();
  return result;
}
