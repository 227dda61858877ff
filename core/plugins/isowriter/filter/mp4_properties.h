// The MP4 writer's ICodecAPI properties. The three event-callback properties
// are not reported as supported (IsSupported answers S_FALSE) but can be set;
// the callback's function and context are pointer-sized.
#pragma once

#include <array>

#include "com/guidliteral.h"
#include "common/codec_properties.h"

// Each row gives a property's name, its GUID, a variant type and the kind of input it takes. The
// names are lookup keys: the property page finds a GUID by passing the exact string to
// PropertyIdOf, so renaming a row means changing the page as well. The page also writes each value
// with the variant type listed here, such as VT_UI4 for the first timecode but VT_I4 for its AMF0
// counterpart, so a changed type has to be carried over there. The array size is written out, and
// a row added without raising 21 does not compile.
inline constexpr std::array<CodecProperty, 21> kMP4WriterProperties{{
    {L"PROPID_orvaMP4MuxerMuxType", com::GuidLiteral("{FB3CC2DC-734F-4F84-AF75-9DBF15EC0228}"), VT_I4,
     PropertyInput::kAnyLong},
    {L"PROPID_orvaMP4MuxerMuxParam", com::GuidLiteral("{3C822477-EF55-42B9-B533-1727EB9363C2}"), VT_I4,
     PropertyInput::kAnyLong},
    {L"PROPID_orvaMP4MuxerFirstTimecode", com::GuidLiteral("{D0CDFDAD-37C9-4428-A6AD-9115D9CA75AE}"), VT_UI4,
     PropertyInput::kAnyLong},
    {L"PROPID_orvaMP4MuxerWriteTimecodeTrack", com::GuidLiteral("{98D320CD-30C1-4044-B197-9AC7E5A92923}"), VT_BOOL,
     PropertyInput::kAnyBool},
    {L"PROPID_orvaMP4MuxerAMF0TimecodeTrack", com::GuidLiteral("{26414223-E6BE-47E0-9F10-688CB17D352A}"), VT_I4,
     PropertyInput::kLong},
    {L"PROPID_orvaMP4MuxerAMF0FirstTimecode", com::GuidLiteral("{D1F0E394-F7C0-46A2-A244-5CAA64D3E1DB}"), VT_I4,
     PropertyInput::kLong},
    {L"PROPID_orvaMP4MuxerAMF0TimecodeInterval", com::GuidLiteral("{F1E10BFB-E537-4373-BDC9-E33FC7980887}"), VT_I4,
     PropertyInput::kLong},
    {L"PROPID_orvaMP4MuxerAdvanceDuration", com::GuidLiteral("{2BE69724-DF94-4F9C-B4C5-29352424609D}"), VT_I4,
     PropertyInput::kAnyLong},
    {L"PROPID_orvaMP4MuxerMaxVideoFrameSize", com::GuidLiteral("{1B2223DE-E76C-4DC7-AAD1-3F73E2D59EED}"), VT_I4,
     PropertyInput::kAnyLong},
    {L"PROPID_orvaMP4MuxerSegmentDuration", com::GuidLiteral("{66D77CD7-0D5D-49FF-B77B-95FB794A1F0A}"), VT_I8,
     PropertyInput::kLong64},
    {L"PROPID_orvaMP4MuxerFastStart", com::GuidLiteral("{CD38E1A5-EE4A-4522-BECC-E592A6EB7A19}"), VT_BOOL,
     PropertyInput::kBool},
    {L"PROPID_orvaMP4MuxerFilenameMode", com::GuidLiteral("{76514095-E93F-47FE-8394-67A4E9BA2EE1}"), VT_I4,
     PropertyInput::kLong},
    {L"PROPID_orvaMP4MuxerBroadcastAudioMode", com::GuidLiteral("{B6C7C7CC-0730-4FBD-B212-E125E66683CB}"), VT_I4,
     PropertyInput::kLong},
    {L"PROPID_orvaMP4MuxerResyncVideoToAudioSamples", com::GuidLiteral("{EB2D412E-DDA7-404C-AEA5-0227C69F1FCF}"),
     VT_BOOL, PropertyInput::kBool},
    {L"PROPID_orvaMP4MuxerRecordOnTheFly", com::GuidLiteral("{AD142074-FBDB-4A38-B506-D081C812747E}"), VT_BOOL,
     PropertyInput::kBool},
    {L"PROPID_orvaMP4MuxerRecordOnTheFlyControl", com::GuidLiteral("{A775D9BF-6062-4B37-90D3-8C620984FF35}"), VT_EMPTY,
     PropertyInput::kLong},
    {L"PROPID_orvaMP4MuxerStopTimeoutMs", com::GuidLiteral("{8AD2C088-D603-456F-B886-586A36585E17}"), VT_I4,
     PropertyInput::kLongOrInt},
    {L"PROPID_orvaMP4MuxerBlockTimeoutMs", com::GuidLiteral("{F9F4F70E-4223-4E9E-83A5-82D27555E3F0}"), VT_I4,
     PropertyInput::kLongOrInt},
    {L"PROPID_orvaEventCallbackFunction", com::GuidLiteral("{4D577C2A-CB71-4DC0-96ED-5EAE4EAAD66C}"), VT_EMPTY,
     PropertyInput::kPointer, E_INVALIDARG, false, false},
    {L"PROPID_orvaEventCallbackContext", com::GuidLiteral("{D171B453-99E6-465F-8AB7-3CEEC93E9F56}"), VT_EMPTY,
     PropertyInput::kPointer, E_INVALIDARG, false, false},
    {L"PROPID_orvaEventCallbackRegister", com::GuidLiteral("{8BCADC4D-FFDB-46FF-B76D-9FE0B90CC54D}"), VT_EMPTY,
     PropertyInput::kAny, E_INVALIDARG, false, false},
}};
