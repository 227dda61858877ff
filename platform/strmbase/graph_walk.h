// Walking a filter graph from a filter's pins. The pointers returned are
// borrowed: the graph keeps the objects alive, the caller releases nothing.
#pragma once

#include "strmbase/stream_interfaces.h"

// The output pin connected to `input` (a pin of `filter`), or, without a
// pin, to the filter's first connected input pin; null when there is none.
IPin* FindUpstreamPin(IBaseFilter* filter, IPin* input);
// The filter that owns a pin; null for a null pin.
IBaseFilter* GetPinOwner(IPin* pin);
IBaseFilter* FindUpstreamFilter(IBaseFilter* filter, IPin* input);
// The filter's first pin of that direction.
IPin* FindFirstPin(IBaseFilter* filter, PIN_DIRECTION direction);
// The filter's class identifier; GUID_NULL for a null filter or when it cannot be read.
CLSID GetFilterClassId(IBaseFilter* filter);
CLSID GetPinOwnerClassId(IPin* pin);
