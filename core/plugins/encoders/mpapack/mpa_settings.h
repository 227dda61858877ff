// The MPEG audio encoder's four ICodecAPI properties: the table of rows
// (name, GUID, VT_INT out, VT_INT or VT_I4 in), the settings they hold, and
// the check every new value passes: layer 1 to 3, a bitrate from the
// layer's tables (MPEG-1 or MPEG-2), rate control 0 (CBR) or 1 (ABR),
// force-MPEG-1 0 or 1. A value that fails, or a VARIANT of another type, is
// refused with E_INVALIDARG and changes nothing. Pure code.
#pragma once

#include <span>

#include "common/codec_properties.h"

inline constexpr GUID MPAEBitrate = com::GuidLiteral("{F5B7E8D2-4863-49E5-A7F3-820EFBA34C87}");
inline constexpr GUID MPAELayer = com::GuidLiteral("{7D8F9E53-74E5-427F-A4BC-A8E45B3EBB5C}");
inline constexpr GUID MPAERateControl = com::GuidLiteral("{05384A33-8D44-44DC-AFAC-03B23C7C4814}");
inline constexpr GUID MPAEForceMPEG1 = com::GuidLiteral("{E2EAD197-B7E2-4326-B3AA-C47254C9B44E}");

struct MpaSettings {
  LONG bitrate = 128000;  // bit/s
  LONG layer = 2;
  LONG rateControl = 0;  // 0 CBR, 1 ABR
  LONG forceMpeg1 = 0;
};

std::span<const CodecProperty> MpaProperties();

// The value of a property of the table.
LONG MpaSettingValue(const MpaSettings& settings, const GUID& id);
// `settings` with the property set to the VARIANT's value; E_INVALIDARG (and
// `settings` unchanged) for a VARIANT type or value the property refuses or
// a GUID outside the table.
HRESULT ChangeMpaSetting(const GUID& id, const VARIANT& value, MpaSettings* settings);
// Whether the bitrate (bit/s) is in the MPEG-1 or MPEG-2 table of the layer.
bool IsLayerBitrate(LONG layer, LONG bitrate);
