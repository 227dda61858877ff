// The HTTP request routine of the engine and the desktop program: a GET or PUT
// of an http:// or https:// address over the platform's request layer, whose
// answer becomes a text or is written into a file, every step logged to the
// calling module's debug log (each module links its own copy of this
// library, so the lines land in its log). Both programs' HtCheck are thin
// layers over Run.
//
// Threads: any thread may call; the request runs on the caller's thread and
// blocks it until the answer is in or a time-out ends it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "winbase/types.h"

namespace htcheck {

// The bounds of one request; tests lower them.
struct Limits {
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds timeout{30000};        // the whole request
  std::chrono::milliseconds noWaitTimeout{10000};  // the wait of a request that reads nothing (wait flag 0)
  std::size_t maxTextBytes = 1 << 20;
  std::size_t maxDownloadBytes = 32 << 20;
};

struct Call {
  std::wstring method;  // "GET" or "PUT" (exact case)
  std::wstring address;
  std::wstring filePath;  // a 200 answer's body replaces this file whole; empty: a text answer
  int wait = 1;           // 0: wait at most noWaitTimeout and read nothing
  Limits limits;
  std::string caFile;  // a CA bundle trusted beside the system's store; empty: none
};

// Sends the call with the header "charset: UTF-8" and, when `cookie` is not
// empty, "Cookie". A 200 answer of a text call goes into `text` and its
// "Set-Cookie" (when it has one) into `cookie`; a 200 answer of a file call
// replaces the file (an empty body leaves it alone). S_OK, E_FAIL (refused
// method, a status other than 200, too long an answer), the layer's refusal
// of the address, or the transport's failure; a file that cannot be written
// is logged and still answers S_OK. On failure `text` and `cookie` keep what
// they held.
HRESULT Run(const Call& call, std::wstring& text, std::wstring& cookie);

// An address as Run logs it, without its user information and with its
// query masked: whole up to 15 characters, else its characters 7 to 16, ".."
// and its last 5 characters.
std::wstring LogForm(const std::wstring& address);

}  // namespace htcheck
