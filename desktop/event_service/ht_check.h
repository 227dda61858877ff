// The desktop program's HTTP request routine: HtCheck over the request layer
// the engine shares (common/http/ht_check.h), with the program's argument
// order, its "illegal" address note and its codes: a time-out, a host name
// that cannot be resolved and a refused connection all answer 0x80072EFD
// (cannot connect); a refused certificate answers 0x80072F8F.
//
// Threads: any thread may call; the request blocks the caller's thread.
#pragma once

#include <string>

#include "common/http/ht_check.h"
#include "winbase/types.h"

namespace tavoran {

// The trust and the bounds of the program's requests.
struct RequestOptions {
  htcheck::Limits limits;
  std::string caFile;  // a CA bundle trusted beside the system's store (the event service's)
};

// Sends `method` ("GET" or "PUT", no body) to `url`; a 200 answer's text goes
// into `answer` (and its "Set-Cookie" into `cookie`), or its bytes into the
// file `filePath` when that is not empty. Without `synchronous` it waits at
// most 10 s and reads nothing. On failure `answer` is empty.
HRESULT HtCheck(const std::wstring& url, const std::wstring& method, std::wstring& cookie, std::wstring& answer,
                const std::wstring& filePath, bool synchronous, const RequestOptions& options = {});
// HtCheck with "GET", an empty cookie and a text answer.
HRESULT HtCheckGet(const std::wstring& url, std::wstring& answer, bool synchronous, const RequestOptions& options = {});

}  // namespace tavoran
