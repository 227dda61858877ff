/*
 * Passes a request to the shared layer's htcheck::Run, then folds its time-out and name errors
 * into one "cannot connect" code and turns exceptions into E_FAIL, so callers need only check an
 * HRESULT.
 */
#include "desktop/event_service/ht_check.h"

#include <exception>

#include "common/debuglog.h"
#include "http/http_errors.h"

namespace tavoran {
namespace {

constexpr std::size_t kShortestCheckedUrl = 9;

bool NamesWebScheme(const std::wstring& url) {
  return url.size() < kShortestCheckedUrl || url.starts_with(L"http://") || url.starts_with(L"https:/");
}

// The program tells the operator only whether the service could be reached.
HRESULT ProgramResult(HRESULT hr) {
  return hr == http::kTimeout || hr == http::kNameNotResolved ? http::kCannotConnect : hr;
}

}  // namespace

HRESULT HtCheck(const std::wstring& url, const std::wstring& method, std::wstring& cookie, std::wstring& answer,
                const std::wstring& filePath, bool synchronous, const RequestOptions& options) {
  answer.clear();
  try {
    // Anything but http and https is refused by the request layer below.
    if (!NamesWebScheme(url)) orvaDbgLog(TRACE, 2, L"HtCheck illegal");
    const htcheck::Call call{method, url, filePath, synchronous ? 1 : 0, options.limits, options.caFile};
    return ProgramResult(htcheck::Run(call, answer, cookie));
  } catch (const std::exception& e) {
    // Run writes straight into the caller's string, so text left from before the throw is dropped.
    answer.clear();
    orvaDbgLog(TRACE, 0, L"HtCheck exception STD ERROR: %hs", e.what());
    return E_FAIL;
  } catch (...) {
    answer.clear();
    orvaDbgLog(TRACE, 0, L"HtCheck failed with exception");
    return E_FAIL;
  }
}

HRESULT HtCheckGet(const std::wstring& url, std::wstring& answer, bool synchronous, const RequestOptions& options) {
  std::wstring cookie;
  return HtCheck(url, L"GET", cookie, answer, L"", synchronous, options);
}

}  // namespace tavoran
