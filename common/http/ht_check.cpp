/*
 * Carries out one HTTP request per call and turns its outcome into an HRESULT. Run checks method,
 * address and headers before anything is sent, then sorts the response in a fixed order: the
 * tolerated outcomes of a no-wait call, an oversized body, a transport failure, the status. Only a
 * 200 answer to a waiting call gets as far as the file or the caller's strings, which is why the
 * earlier returns leave them alone.
 */
#include "common/http/ht_check.h"

#include <algorithm>

#include "common/debuglog.h"
#include "common/file_utils.h"
#include "common/log_mask.h"
#include "http/http_errors.h"
#include "http/http_request.h"
#include "winbase/error.h"
#include "winbase/text.h"

namespace htcheck {
namespace {

constexpr std::size_t kWholeLogFormLength = 15;
constexpr std::size_t kLogFormHeadStart = 7;
constexpr std::size_t kLogFormHeadLength = 10;
constexpr std::size_t kLogFormTailLength = 5;

// The headers of the request: "charset" must be accepted; a cookie that
// cannot be sent as a header is left out.
HRESULT AddRequestHeaders(const std::wstring& cookie, http::Request& request) {
  const HRESULT charset = http::CheckHeader("charset", "UTF-8");
  if (FAILED(charset)) return charset;
  request.headers.emplace_back("charset", "UTF-8");
  const std::string cookieText = winbase::ToNarrow(cookie);
  if (!cookieText.empty() && SUCCEEDED(http::CheckHeader("Cookie", cookieText))) {
    request.headers.emplace_back("Cookie", cookieText);
  }
  return S_OK;
}

// A 200 answer's body into the destination file, whole or not at all.
void StoreResponseBody(const std::wstring& path, const std::string& body) {
  if (body.empty()) {
    orvaDbgLog(TRACE, 0, L"HtCheck response buffer has invalid size");
    return;
  }
  if (!replaceFileContents(path.c_str(), body.data(), body.size())) {
    orvaDbgLog(TRACE, 0, L"HtCheck could not write the response file %s: %u", path.c_str(), GetLastError());
  }
}

}  // namespace

std::wstring LogForm(const std::wstring& address) {
  const std::wstring shown = winbase::ToWide(LoggedUrl(winbase::ToNarrow(address)));
  if (shown.size() <= kWholeLogFormLength) return shown;
  return shown.substr(kLogFormHeadStart, kLogFormHeadLength) + L".." + shown.substr(shown.size() - kLogFormTailLength);
}

HRESULT Run(const Call& call, std::wstring& text, std::wstring& cookie) {
  HRESULT hr = http::Initialize();
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1, L"Error: XmlHttpRequest.CreateInstance failed  %x", hr);
    return hr;
  }
  orvaDbgLog(TRACE, 2, L"HtCheck %s...", LogForm(call.address).c_str());
  if (call.method != L"GET" && call.method != L"PUT") {
    orvaDbgLog(TRACE, 1, L"HtCheck failed due to unsupported http method");
    return E_FAIL;
  }
  http::Request request;
  request.method = call.method == L"PUT" ? http::Method::kPut : http::Method::kGet;
  request.url = winbase::ToNarrow(call.address);
  request.caFile = call.caFile;
  if (FAILED(hr = http::CheckAddress(request.url))) {
    orvaDbgLog(TRACE, 1, L"HtCheck open failed: %x", hr);
    return hr;
  }
  if (FAILED(hr = AddRequestHeaders(cookie, request))) {
    orvaDbgLog(TRACE, 1, L"HtCheck r.failed: %x", hr);
    return hr;
  }
  const bool toFile = !call.filePath.empty();
  const Limits& limits = call.limits;
  request.limits.connectTimeout = limits.connectTimeout;
  // With the defaults a waiting call gets 30000 ms and a no-wait call min(30000, 10000) = 10000
  // ms; the min keeps a shorter overall limit in force.
  request.limits.timeout = call.wait ? limits.timeout : std::min(limits.timeout, limits.noWaitTimeout);
  request.limits.maxBodyBytes = toFile ? limits.maxDownloadBytes : limits.maxTextBytes;
  const http::Response response = http::Send(request);
  // A request that reads nothing is done when its wait ends, whatever came meanwhile.
  if (!call.wait && (response.result == http::kTimeout || response.bodyTooLarge)) return S_OK;
  // Tested before the result, so a body over the limit gives E_FAIL whatever result came with it.
  if (response.bodyTooLarge) {
    orvaDbgLog(TRACE, 1, L"HtCheck response longer than %u bytes", static_cast<unsigned>(request.limits.maxBodyBytes));
    return E_FAIL;
  }
  if (FAILED(response.result)) {
    orvaDbgLog(TRACE, 1, L"HtCheck s.failed: %x", response.result);
    return response.result;
  }
  // A no-wait call has reported its transport failures by now, but its status is not looked at: a
  // 404 also gives S_OK.
  if (!call.wait) return S_OK;
  if (response.status != 200) {
    orvaDbgLog(TRACE, 2, L"HtCheck xmlResponse: %x %s", E_FAIL, winbase::ToWide(response.statusText).c_str());
    return E_FAIL;
  }
  if (toFile) {
    StoreResponseBody(call.filePath, response.body);
  } else {
    text = response.Text();
    // `cookie` is input and output: a Set-Cookie value replaces the one just sent, and an answer
    // without that header keeps it, so the same string can serve the next call.
    if (const auto setCookie = response.HeaderValue("Set-Cookie")) cookie = winbase::ToWide(*setCookie);
  }
  return S_OK;
}

}  // namespace htcheck
