// Small readers of a graph's structure shared by the engine's graph code:
// its filters, a filter's pins, their names and media types. Each call holds
// its own references; nothing is kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "strmbase/interfaces.h"

namespace engine {

// The graph's filters in enumeration order (empty for a null graph or a failed enumeration).
std::vector<CComPtr<IBaseFilter>> GraphFilters(IGraphBuilder* graph);
// The filter's pins in enumeration order; the enumeration's result in `result` when asked.
std::vector<CComPtr<IPin>> FilterPins(IBaseFilter* filter, HRESULT* result = nullptr);
// The filter's pins of that direction that are connected, in enumeration order.
std::vector<CComPtr<IPin>> ConnectedPins(IBaseFilter* filter, PIN_DIRECTION direction);
// The filter's name as the graph knows it; none when its information cannot be read.
std::optional<std::wstring> FilterName(IBaseFilter* filter);
std::wstring PinName(IPin* pin);
// The major types the pin offers; the enumeration's result in `result` when asked.
std::vector<GUID> PinMajorTypes(IPin* pin, HRESULT* result = nullptr);
// A media type in a line: major type, subtype, format and the sizes it describes.
std::wstring DescribeMediaType(const AM_MEDIA_TYPE& type);

}  // namespace engine
