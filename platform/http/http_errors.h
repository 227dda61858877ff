// The HRESULTs the platform's HTTP object answers for transport failures:
// its error numbers (12000 and up) in facility Win32, so callers and logs see
// the codes they would see from it.
#pragma once

#include "winbase/hresult.h"

namespace http {

inline constexpr HRESULT kTimeout = HRESULT_FROM_WIN32(12002);          // 0x80072EE2: no answer in time
inline constexpr HRESULT kNameNotResolved = HRESULT_FROM_WIN32(12007);  // 0x80072EE7
inline constexpr HRESULT kCannotConnect = HRESULT_FROM_WIN32(12029);    // 0x80072EFD
inline constexpr HRESULT kConnectionError = HRESULT_FROM_WIN32(12030);  // 0x80072EFE: the connection broke off
inline constexpr HRESULT kInvalidHeader = HRESULT_FROM_WIN32(12153);    // 0x80072F79: a header it cannot send
inline constexpr HRESULT kRedirectFailed = HRESULT_FROM_WIN32(12156);   // 0x80072F7C: a redirect it does not follow
inline constexpr HRESULT kSecureFailure = HRESULT_FROM_WIN32(12175);    // 0x80072F8F: the certificate was refused

}  // namespace http
