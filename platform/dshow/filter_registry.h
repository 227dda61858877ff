// Filter registrations in the registry store: what the filter mapper records
// for a filter (its CLSID, name, merit, pins and their media types) and the
// search of intelligent connect over them.
//
// Layout, under HKEY_CLASSES_ROOT:
//   CLSID\{category}\Instance\<instance>   "CLSID" (text), "FriendlyName", "Merit" (DWORD)
//     Pins\<nnn>                           "Flags" (REG_PINFLAG_*), "Instances", "Category" (when given)
//       Types\<nnn>                        "MajorType", "SubType" (GUID text; GUID_NULL: any)
#pragma once

#include <string>
#include <vector>

#include "strmbase/mapper.h"
#include "winbase/guid.h"
#include "winbase/types.h"

namespace dshow {

struct RegisteredPinType {
  GUID majorType;
  GUID subType;
};

struct RegisteredPin {
  DWORD flags = 0;  // REG_PINFLAG_*
  UINT instances = 0;
  GUID category = GUID_NULL;
  std::vector<RegisteredPinType> types;

  bool IsOutput() const { return (flags & REG_PINFLAG_B_OUTPUT) != 0; }
};

struct RegisteredFilter {
  CLSID clsid = GUID_NULL;
  std::wstring name;
  DWORD merit = 0;
  std::vector<RegisteredPin> pins;
};

// Writes the registration, replacing an earlier one of the same instance.
// An HRESULT of the registry's error.
HRESULT WriteFilterRegistration(REFCLSID category, const std::wstring& instance, const RegisteredFilter& filter);
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none.
HRESULT DeleteFilterRegistration(REFCLSID category, const std::wstring& instance);
// Every filter registered in the category; registrations that cannot be read are left out.
std::vector<RegisteredFilter> ReadFilterRegistrations(REFCLSID category);

// Registered filters (of the legacy filter category, and the platform's own,
// system_filters.h, unless the store registers their class) that intelligent
// connect may use for a stream of one of these types: merit above MERIT_DO_NOT_USE,
// an input pin that takes one of the types (GUID_NULL matches anything on
// either side), and an output pin when `needsOutput`. Highest merit first.
std::vector<RegisteredFilter> FindFiltersTaking(const std::vector<RegisteredPinType>& types, bool needsOutput);

}  // namespace dshow
