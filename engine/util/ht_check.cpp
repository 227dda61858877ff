#include "engine/util/ht_check.h"

namespace engine {

HRESULT HtCheck(const std::wstring& method, const std::wstring& address, std::wstring& destination,
                std::wstring& cookie, int wait, const HtCheckLimits& limits) {
  // The destination names a file when it holds a text, else it takes the answer's text.
  const htcheck::Call call{method, address, destination, wait, limits, {}};
  return htcheck::Run(call, destination, cookie);
}

HRESULT HtCheckGetCookie(const std::wstring& address, std::wstring& destination, std::wstring& cookie, int wait,
                         const HtCheckLimits& limits) {
  return HtCheck(L"GET", address, destination, cookie, wait, limits);
}

HRESULT HtCheckGet(const std::wstring& address, std::wstring& destination, int wait, const HtCheckLimits& limits) {
  std::wstring cookie;
  return HtCheckGetCookie(address, destination, cookie, wait, limits);
}

}  // namespace engine
