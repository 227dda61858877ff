// The TS writer's ICodecAPI properties: the UDP packet size, the segment size
// and the segmenting values. Every value is a VT_I4; the first two also take
// VT_INT. A VARIANT of another type is refused with E_INVALIDARG.
#pragma once

#include <array>

#include "com/guidliteral.h"
#include "common/codec_properties.h"

inline constexpr std::array<CodecProperty, 6> kTsWriterProperties{{
    {L"PROPID_orvaUDPPacketSize", com::GuidLiteral("{EC9BF275-5F35-4D20-88EC-AB2538AB39F0}"), VT_I4,
     PropertyInput::kLongOrInt},
    {L"PROPID_orvaHLSWriterSegmentSize", com::GuidLiteral("{8CEDE6A4-591F-4D45-AC2B-EFFCFA5124F7}"), VT_I4,
     PropertyInput::kLongOrInt},
    {L"PROPID_orvaHLSWriterDeleteSegments", com::GuidLiteral("{AE9ED4F3-37CA-4F49-BCE6-D5620A8E4EC0}"), VT_I4,
     PropertyInput::kLong},
    {L"PROPID_orvaHLSWriterDelaySegments", com::GuidLiteral("{6040C34B-CAF3-4388-B1B0-466A485E4C11}"), VT_I4,
     PropertyInput::kLong},
    {L"PROPID_orvaHLSWriterWritePlaylistWithAllChunks", com::GuidLiteral("{5E20A4AA-47B6-463E-9151-78D1AB969E02}"),
     VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaHLSWriterChunksInPlaylist", com::GuidLiteral("{D295482E-707C-475E-A936-CEE319111482}"), VT_I4,
     PropertyInput::kLong},
}};
