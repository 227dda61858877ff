/*
 * Reads a filter graph through its COM enumerators and returns the findings as vectors of owning
 * pointers, strings or GUIDs. Filters and pins are drained one at a time into lists, and
 * ConnectedPins narrows the list FilterPins gives it. Names and media types become text for logs
 * and graph files. A failed query yields an empty result, and two of the functions also pass out
 * the HRESULT, so a caller can tell failure from nothing found.
 */
#include "engine/pipeline/graph_enum.h"

#include "strmbase/formats.h"
#include "strmbase/mtype.h"
#include "winbase/format.h"

namespace engine {
namespace {

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  // The braced form takes 38 characters and a terminator, so 40 is enough.
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring DescribeFormat(const AM_MEDIA_TYPE& type) {
  if (!type.pbFormat) return {};
  // The size is checked along with the type because the cast reads the whole structure; a shorter
  // block falls through to the empty result.
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* video = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    // The text starts with a space because it is appended straight to the format GUID. Frame time
    // is in 100 ns units: 25 frames per second prints 400000.
    return winbase::FormatW(L" %dx%d %d bit, %I64d per frame", video->bmiHeader.biWidth, video->bmiHeader.biHeight,
                            video->bmiHeader.biBitCount, video->AvgTimePerFrame);
  }
  if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const auto* video = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    return winbase::FormatW(L" %dx%d %d bit, %I64d per frame", video->bmiHeader.biWidth, video->bmiHeader.biHeight,
                            video->bmiHeader.biBitCount, video->AvgTimePerFrame);
  }
  if (type.formattype == FORMAT_WaveFormatEx && type.cbFormat >= sizeof(WAVEFORMATEX)) {
    const auto* audio = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    return winbase::FormatW(L" tag 0x%04x, %d channels, %u Hz, %d bit", audio->wFormatTag, audio->nChannels,
                            audio->nSamplesPerSec, audio->wBitsPerSample);
  }
  return {};
}

}  // namespace

std::vector<CComPtr<IBaseFilter>> GraphFilters(IGraphBuilder* graph) {
  std::vector<CComPtr<IBaseFilter>> filters;
  CComPtr<IEnumFilters> enumerator;
  if (!graph || FAILED(graph->EnumFilters(&enumerator)) || !enumerator) return filters;
  // Compared with S_OK, since Next ends with S_FALSE, which SUCCEEDED would accept.
  for (IBaseFilter* filter = nullptr; enumerator->Next(1, &filter, nullptr) == S_OK;) {
    CComPtr<IBaseFilter> held;
    // Attach takes over the reference Next handed out; a plain assignment would add a second one
    // and leak the first.
    held.Attach(filter);
    filters.push_back(std::move(held));
  }
  return filters;
}

std::vector<CComPtr<IPin>> FilterPins(IBaseFilter* filter, HRESULT* result) {
  std::vector<CComPtr<IPin>> pins;
  CComPtr<IEnumPins> enumerator;
  const HRESULT hr = filter ? filter->EnumPins(&enumerator) : E_POINTER;
  // Set before the early return, so an empty list can be told from a failed enumeration.
  if (result) *result = hr;
  if (FAILED(hr) || !enumerator) return pins;
  for (IPin* pin = nullptr; enumerator->Next(1, &pin, nullptr) == S_OK;) {
    CComPtr<IPin> held;
    held.Attach(pin);
    pins.push_back(std::move(held));
  }
  return pins;
}

std::vector<CComPtr<IPin>> ConnectedPins(IBaseFilter* filter, PIN_DIRECTION direction) {
  std::vector<CComPtr<IPin>> connected;
  for (const CComPtr<IPin>& pin : FilterPins(filter)) {
    // Starts as the opposite direction, so only a value the pin itself writes can match.
    PIN_DIRECTION own = direction == PINDIR_INPUT ? PINDIR_OUTPUT : PINDIR_INPUT;
    CComPtr<IPin> peer;
    if (SUCCEEDED(pin->QueryDirection(&own)) && own == direction && SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      connected.push_back(pin);
    }
  }
  return connected;
}

std::optional<std::wstring> FilterName(IBaseFilter* filter) {
  FILTER_INFO info{};
  if (!filter || FAILED(filter->QueryFilterInfo(&info))) return std::nullopt;
  // QueryFilterInfo adds a reference to the graph, which must be given back even though only the
  // name is wanted.
  if (info.pGraph) info.pGraph->Release();
  return std::wstring(info.achName);
}

std::wstring PinName(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return {};
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

std::vector<GUID> PinMajorTypes(IPin* pin, HRESULT* result) {
  std::vector<GUID> majors;
  CComPtr<IEnumMediaTypes> enumerator;
  const HRESULT hr = pin->EnumMediaTypes(&enumerator);
  if (result) *result = hr;
  if (FAILED(hr) || !enumerator) return majors;
  // A type offered in several subtypes appears once for each, so the result can hold duplicates.
  for (AM_MEDIA_TYPE* type = nullptr; enumerator->Next(1, &type, nullptr) == S_OK; type = nullptr) {
    majors.push_back(type->majortype);
    // Frees both the format block and the structure, so the major type is copied out first.
    DeleteMediaType(type);
  }
  return majors;
}

std::wstring DescribeMediaType(const AM_MEDIA_TYPE& type) {
  return L"major " + GuidText(type.majortype) + L" subtype " + GuidText(type.subtype) + L" format " +
         GuidText(type.formattype) + DescribeFormat(type);
}

}  // namespace engine
