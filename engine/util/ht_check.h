// The engine's HTTP requests: a GET or PUT of an http:// or https:// address
// whose answer becomes a text or is written into a file (overlay pictures
// and texts, the release information).
//
// Threads: any thread may call; the request runs on the caller's thread and
// blocks it until the answer is in or a time-out ends it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "winbase/types.h"

namespace engine {

// The bounds of one request; tests lower them.
struct HtCheckLimits {
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds timeout{30000};        // the whole request
  std::chrono::milliseconds noWaitTimeout{10000};  // the wait of a request that reads nothing (wait flag 0)
  std::size_t maxTextBytes = 1 << 20;
  std::size_t maxDownloadBytes = 32 << 20;
};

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

// An address as HtCheck logs it, without its user information and with its
// query masked: whole up to 15 characters, else its characters 7 to 16, ".."
// and its last 5 characters.
std::wstring HtCheckLogForm(const std::wstring& address);

}  // namespace engine
