// The calling thread's last Win32 error (GetLastError/SetLastError).
#pragma once

#include "winbase/types.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace winbase {
// Maps an errno value to the nearest Win32 error number.
DWORD Win32ErrorFromErrno(int err);
// SetLastError(Win32ErrorFromErrno(errno)); returns the mapped value.
DWORD SetLastErrorFromErrno();
}  // namespace winbase
