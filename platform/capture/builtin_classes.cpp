// The classes of this library are built in: CoCreateInstance creates them
// without registration in every process that loads the library.
#include "capture/device_enumerator.h"
#include "com/builtin_classes.h"
#include "strmbase/uuids.h"

namespace {

const com::ClassEntry kCaptureClasses[] = {
    {CLSID_SystemDeviceEnum, L"System Device Enumerator", &capture::CSystemDeviceEnum::CreateInstance},
};

__attribute__((constructor)) void RegisterCaptureClasses() { com::RegisterBuiltinClasses(kCaptureClasses); }

}  // namespace
