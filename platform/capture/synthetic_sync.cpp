// The synthetic devices' option switches (sync marks, noise), read from the
// registry when a stream starts.
#include "capture/synthetic_devices.h"
#include "winbase/registry.h"

namespace capture {

bool TestDeviceOptionOn(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  return RegGetValueW(HKEY_CURRENT_USER, kTestDevicesKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
             ERROR_SUCCESS &&
         value == 1;
}

}  // namespace capture
