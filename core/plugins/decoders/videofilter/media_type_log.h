// A media type written to the module's debug log (TRACE category): major
// type, subtype, sample properties, the video format block's rates,
// rectangles and bitmap header, and an audio format's wave fields. GUIDs are
// named from the module's table of the framework's constants.
#pragma once

#include <string>

#include "strmbase/mtype.h"

void LogMediaType(const char* caption, const AM_MEDIA_TYPE* type);

// The constant's name for a GUID the table knows; "GUID_FOURCC" for another
// FourCC GUID; otherwise its braced text.
std::string GuidName(const GUID& guid);
