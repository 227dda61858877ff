// CRenderer: INetSink and IFileSinkFilter, the destination, mode and local interface.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "com/taskmem.h"
#include "common/debuglog.h"
#include "core/plugins/tspush/filter/ts_destination.h"
#include "core/plugins/tspush/filter/ts_renderer.h"
#include "core/plugins/tspush/net/udp_base.h"
#include "winbase/text.h"

namespace {

constexpr int kAddressBytes = 16;  // "255.255.255.255" and its terminator

// A CoTaskMemAlloc'ed wide copy of `text` in `out`; E_FAIL when it cannot be had.
HRESULT CopyOut(const std::string& text, LPWSTR* out) {
  // E_FAIL also covers a null `out`, so callers such as GetInterface pass their pointer on
  // unchecked.
  if (!out) return E_FAIL;
  const std::wstring wide = winbase::ToWide(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_FAIL;
  std::memcpy(*out, wide.c_str(), bytes);
  return S_OK;
}

}  // namespace

// Stores the destination, then derives the port and the sink's mode from its parts. An open sink
// is not touched; PrepareRendering reads these settings when it next opens one.
HRESULT CRenderer::SetDest(LPCWSTR destination, LONG port) {
  if (!destination) return E_POINTER;
  const HRESULT hr =
      kTsSettings.SetText(&settings_, &TsWriterSettings::destination, winbase::ToNarrow(destination).c_str());
  // A refused text returns here, before the port and the mode are changed.
  if (FAILED(hr)) {
    orvaDbgLog(ERROR, 0, L"CRenderer::SetDest: Error: a destination of %d characters is refused",
               static_cast<int>(std::wcslen(destination)));
    return hr;
  }
  // Port 0 means none was given, so the stored port is handed to the split instead.
  const DestinationParts parts = SplitDestination(settings_.destination, port != 0 ? port : settings_.port);
  settings_.port = parts.port;
  orvaDbgLogA(TRACE, 1, "CRenderer::SetDest %s", settings_.destination.c_str());
  // Built for the log only; the settings keep the destination as it was given.
  const std::string rebuilt = parts.scheme + "://" + parts.host + "/" + parts.path;
  orvaDbgLogA(TRACE, 1, "CRenderer::SetDest %s %s %s %i", rebuilt.c_str(), parts.host.c_str(), parts.path.c_str(),
              settings_.port);
  // Transport stream is the default for every new destination, so an elementary stream path set
  // earlier does not linger. SetMode changes nothing unless the filter is stopped, in which case
  // the old mode stays with the new destination.
  SetMode(kTsModeTransportStream);
  if (IsElementaryStreamPath(parts.path)) SetMode(kTsModeElementaryStream);
  return S_OK;
}

HRESULT CRenderer::GetDest(LPWSTR buffer, LONG length, LONG* port) {
  if (!buffer || length < 1) return E_POINTER;
  const std::wstring destination = winbase::ToWide(settings_.destination);
  const std::size_t copied = std::min(destination.size(), static_cast<std::size_t>(length - 1));
  std::wmemcpy(buffer, destination.c_str(), copied);
  buffer[copied] = L'\0';
  if (port) *port = settings_.port;
  return copied == destination.size() ? S_OK : HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}

HRESULT CRenderer::GetMode(LONG* mode) {
  if (mode) *mode = settings_.mode;
  return S_OK;
}

HRESULT CRenderer::GetNumOfAvailableInterfaces(LONG* count) {
  if (!count) return E_FAIL;
  *count = CUDPBase().GetNumOfAvailableInterfaces();
  return S_OK;
}

HRESULT CRenderer::GetInterfaceAddress(LPWSTR* address, LONG index) {
  if (!address) return E_FAIL;
  // Zero-filled and passed with its full size, then copied to task memory because this buffer ends
  // with the call.
  char text[kAddressBytes] = {};
  if (!CUDPBase().GetInterfaceAddress(text, sizeof text, index)) return E_FAIL;
  return CopyOut(text, address);
}

HRESULT CRenderer::GetInterface(LPWSTR* address) { return CopyOut(settings_.interfaceAddress, address); }

HRESULT CRenderer::SetInterface(LPCWSTR address) {
  if (!address) return E_FAIL;
  return kTsSettings.SetText(&settings_, &TsWriterSettings::interfaceAddress, winbase::ToNarrow(address).c_str());
}

// Port 0 makes SetDest fall back on the stored port, as IFileSinkFilter has no way to pass one.
// The media type is ignored.
HRESULT CRenderer::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) { return SetDest(fileName, 0); }

HRESULT CRenderer::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  // A failed copy still returns S_OK, so a null name is the caller's only sign of it.
  if (CopyOut(settings_.destination, fileName) != S_OK) *fileName = nullptr;
  return S_OK;
}
