// Which video sources capture the screen.
#pragma once

#include <string>
#include <vector>

namespace engine {

// True when `name` is exactly the name of one of the screen capture devices.
inline bool IsDesktopCaptureDeviceName(const std::wstring& name) {
  return name == L"orvantis Live Screen Capture" || name == L"Live Screen Capture";
}
// True for the screen capture source numbers (100 and 109), and for a valid
// index of `videoDeviceNames` whose device is a screen capture device.
bool IsDesktopCaptureSource(int source, const std::vector<std::wstring>& videoDeviceNames);

}  // namespace engine
