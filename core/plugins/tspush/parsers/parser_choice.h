// The parser each of the TS writer's sinks attaches to a track, by the
// track's codec id. The transport stream sink cuts every codec it carries
// into access units; the elementary-stream sink cuts only video and passes
// every other chunk on as it came.
#pragma once

#include "writer/parsers/base_parser.h"
#include "writer/track_format.h"

// A new, initialised parser owned by the caller. Null for a codec the
// transport stream does not carry (or when the parser cannot be set up).
// H.264 units begin with an access unit delimiter, on the network as in files
// (a parser Reset switches them off: the sink switches them on again).
BS::CBaseParser* CreateTransportStreamParser(const BS::TrackFormat& format);
// A new, initialised parser owned by the caller; null only when it cannot be set up.
BS::CBaseParser* CreateElementaryStreamParser(const BS::TrackFormat& format);

// Switches the access unit delimiters of an H.264 parser made by
// CreateTransportStreamParser on again after a Reset; other parsers are left alone.
void SwitchOnAccessUnitDelimiters(BS::CBaseParser* parser);
