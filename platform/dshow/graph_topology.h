// How the filters of a graph hang together, read through their pins: a
// filter's pins, the filter behind a pin, which filters render, and the order
// in which the graph changes state (downstream first, so that a renderer is
// ready before data reaches it and stops taking data before its sources stop).
#pragma once

#include <vector>

#include "com/comptr.h"
#include "strmbase/stream_interfaces.h"

namespace dshow {

std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* filter);
std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction);
// Pins of that direction that are not connected.
std::vector<CComPtr<IPin>> FreePinsOf(IBaseFilter* filter, PIN_DIRECTION direction);
bool IsDirection(IPin* pin, PIN_DIRECTION direction);
// The pin this one is connected to, or null.
CComPtr<IPin> PeerOf(IPin* pin);
// The filter that owns the pin, or null.
CComPtr<IBaseFilter> FilterOf(IPin* pin);

// A filter that renders a stream: it says so (IAMFilterMiscFlags) or has no
// output pins, and it receives a stream (a connected input pin).
bool IsStreamingRenderer(IBaseFilter* filter);

// The filters, each before every filter upstream of it. Filters connected in
// a loop keep their given order.
std::vector<IBaseFilter*> DownstreamFirst(const std::vector<IBaseFilter*>& filters);

// Whether `candidate` feeds `filter`, directly or through other filters (or is it).
bool IsUpstreamOf(IBaseFilter* candidate, IBaseFilter* filter);

}  // namespace dshow
