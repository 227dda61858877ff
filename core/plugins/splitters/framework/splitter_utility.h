// Small helpers the splitter framework's filter, pins and parsers share.
#pragma once

#include "strmbase/stream_interfaces.h"
#include "winbase/types.h"

// The two-byte AudioSpecificConfig of AAC (object type profile + 1, the
// sampling frequency index of the rate, the channel configuration) into
// `out`; answers the number of bytes written (2).
int MakeAACConfig(BYTE* out, int profile, int samplingRate, int channels);

// The filter that owns the pin, without a reference (the pin's filter lives
// as long as the pin); null for a null pin or when its information cannot be read.
IBaseFilter* GetPinOwner(IPin* pin);

// The filter's class identifier; GUID_NULL for a null filter or when IPersist fails.
CLSID GetFilterClassId(IBaseFilter* filter);
