// Compiled alone: the build setting reaches only this file.
#include "engine/config/release_check.h"

#ifndef ORVA_RELEASE_CHECK_URL
#define ORVA_RELEASE_CHECK_URL ""
#endif

namespace engine {

const wchar_t* BuiltInReleaseCheckAddress() { return L"" ORVA_RELEASE_CHECK_URL; }

}  // namespace engine
