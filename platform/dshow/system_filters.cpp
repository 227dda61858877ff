/*
 * Builds the system converters' registrations with one helper, so they differ only in class id,
 * name and merit.
 */
#include "dshow/system_filters.h"

#include "strmbase/uuids.h"

namespace dshow {
namespace {

RegisteredFilter VideoConverter(REFCLSID clsid, const wchar_t* name, DWORD merit) {
  const std::vector<RegisteredPinType> anyVideo{{MEDIATYPE_Video, GUID_NULL}};
  return RegisteredFilter{clsid, name, merit,
                          {RegisteredPin{0, 1, GUID_NULL, anyVideo},
                           RegisteredPin{REG_PINFLAG_B_OUTPUT, 1, GUID_NULL, anyVideo}}};
}

}  // namespace

std::span<const RegisteredFilter> SystemFilterRegistrations() {
  // Static, because the returned span only points at this array, which must outlive the call.
  static const RegisteredFilter filters[] = {
      VideoConverter(CLSID_AVIDec, L"AVI Decompressor", MERIT_NORMAL - 1),
      VideoConverter(CLSID_Colour, L"Color Space Converter", MERIT_UNLIKELY + 1),
  };
  return filters;
}

}  // namespace dshow
