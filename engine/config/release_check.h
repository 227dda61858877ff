// The release check: the address of the release-check service and what its
// answer means for "CheckUpdate".
#pragma once

#include <string>

namespace engine {

// The longest release text taken from the service.
inline constexpr std::size_t kMaxReleaseTextBytes = 64 << 10;

// The service's built-in address: a build setting (ORVA_RELEASE_CHECK_URL),
// empty unless the build gives one, so no address nobody configured is ever contacted.
const wchar_t* BuiltInReleaseCheckAddress();

// The address with the query parameter v=<build number> appended after "?"
// or "&", as the address needs.
std::wstring WithBuildNumber(const std::wstring& address);

// "3" when the release text offers a newer build of the current major
// version (its "version3" in 3000..3999 and above this build), else "0"; a
// text of one character or none is not parsed.
std::wstring UpdateAnswer(const std::wstring& releaseText);

}  // namespace engine
