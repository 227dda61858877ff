// The engine's HTTP requests: a GET or PUT of an http:// or https:// address
// whose answer becomes a text or is written into a file (overlay pictures
// and texts, the release information).
//
// Threads: any thread may call; the request runs on the caller's thread and
// blocks it until the answer is in or a time-out ends it.
#pragma once

#include <string>

#include "common/http/ht_check.h"

namespace engine {

// The bounds of one request; tests lower them.
using HtCheckLimits = htcheck::Limits;

// Sends `method` ("GET" or "PUT", no body) to `address` with the header
// "charset: UTF-8" and, when `cookie` is not empty, "Cookie". When
// `destination` is empty, a 200 answer's text is put into it and its
// "Set-Cookie" into `cookie`; otherwise `destination` names a file that a
// 200 answer's body replaces whole (an empty body leaves it alone). With
// `wait` 0 it waits at most `noWaitTimeout` and reads nothing. S_OK, E_FAIL
// (refused method or address, a status other than 200, too long an answer)
// or the transport's failure; a file that cannot be written is logged and
// still answers S_OK. On failure `destination` and `cookie` keep what they held.
HRESULT HtCheck(const std::wstring& method, const std::wstring& address, std::wstring& destination,
                std::wstring& cookie, int wait, const HtCheckLimits& limits = {});
// HtCheck with the method "GET".
HRESULT HtCheckGetCookie(const std::wstring& address, std::wstring& destination, std::wstring& cookie, int wait,
                         const HtCheckLimits& limits = {});
// HtCheckGetCookie with a cookie of its own, dropped afterwards.
HRESULT HtCheckGet(const std::wstring& address, std::wstring& destination, int wait, const HtCheckLimits& limits = {});

// An address as HtCheck logs it (htcheck::LogForm).
inline std::wstring HtCheckLogForm(const std::wstring& address) { return htcheck::LogForm(address); }

}  // namespace engine
