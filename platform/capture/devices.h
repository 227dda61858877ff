// The capture devices of the machine, as the system device enumerator lists
// them: V4L2 cameras and PulseAudio sources when present, then always the
// synthetic devices, whose display names mark them as software devices
// ("@device:sw:"), so a real device is never passed over for them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_stream.h"
#include "winbase/guid.h"

namespace capture {

struct DeviceInfo {
  GUID category;              // CLSID_VideoInputDeviceCategory or CLSID_AudioInputDeviceCategory
  std::wstring friendlyName;
  std::wstring devicePath;
  std::wstring displayName;
  // A new stream of the device (the device itself is opened by Stream::Start);
  // null when the device went away.
  std::function<std::unique_ptr<Stream>()> open;
};

// The devices of a category, real devices first; empty for other categories.
std::vector<DeviceInfo> ListDevices(REFGUID category);

// The display name of a software device: "@device:sw:{category}\name".
std::wstring SoftwareDisplayName(REFGUID category, const std::wstring& name);

}  // namespace capture
