/*
 * Builds the device list of one category afresh on each call, by probing the system's devices and
 * appending the built-in synthetic ones. The `open` entries are factories that run later, when a
 * device is bound, so listing creates no stream.
 */
#include "capture/devices.h"

#include "capture/pulse_devices.h"
#include "capture/synthetic_devices.h"
#include "capture/v4l2_devices.h"
#include "strmbase/uuids.h"

namespace capture {

std::wstring SoftwareDisplayName(REFGUID category, const std::wstring& name) {
  return L"@device:sw:" + winbase::GuidToString(category) + L"\\" + name;
}

std::vector<DeviceInfo> ListDevices(REFGUID category) {
  std::vector<DeviceInfo> devices;
  if (category == CLSID_VideoInputDeviceCategory) {
    // This assignment replaces the whole vector, so it must come before the push_backs; that also
    // keeps real devices ahead.
    devices = ListV4l2Devices(SystemV4l2());
    devices.push_back(DeviceInfo{category, kTestPatternName, L"synthetic:test-pattern",
                                 SoftwareDisplayName(category, kTestPatternName), &MakeTestPatternStream});
    devices.push_back(DeviceInfo{category, kQuadrantsName, L"synthetic:test-pattern-2",
                                 SoftwareDisplayName(category, kQuadrantsName), &MakeQuadrantsStream});
  } else if (category == CLSID_AudioInputDeviceCategory) {
    devices = ListPulseSources();
    devices.push_back(DeviceInfo{category, kTestToneName, L"synthetic:test-tone",
                                 SoftwareDisplayName(category, kTestToneName), &MakeTestToneStream});
  }
  return devices;
}

}  // namespace capture
