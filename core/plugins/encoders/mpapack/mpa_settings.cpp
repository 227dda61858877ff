/*
 * Maps the property GUIDs to the fields of MpaSettings and guards every change to them.
 * ChangeMpaSetting looks up the row, reads the VARIANT, sets the field in a copy and validates the
 * copy as a whole before storing it.
 */
#include "core/plugins/encoders/mpapack/mpa_settings.h"

#include "codecs/mpeg_audio_header.h"

namespace {

const CodecProperty kProperties[] = {
    {L"MPAEBitrate", MPAEBitrate, VT_INT, PropertyInput::kLongOrInt},
    {L"MPAELayer", MPAELayer, VT_INT, PropertyInput::kLongOrInt},
    {L"MPAERateControl", MPAERateControl, VT_INT, PropertyInput::kLongOrInt},
    {L"MPAEForceMPEG1", MPAEForceMPEG1, VT_INT, PropertyInput::kLongOrInt},
};

// Each row of kProperties needs a branch here, because ChangeMpaSetting writes through the result
// without a null test.
LONG* Field(MpaSettings* settings, const GUID& id) {
  if (id == MPAEBitrate) return &settings->bitrate;
  if (id == MPAELayer) return &settings->layer;
  if (id == MPAERateControl) return &settings->rateControl;
  if (id == MPAEForceMPEG1) return &settings->forceMpeg1;
  return nullptr;
}

bool IsFlag(LONG value) { return value == 0 || value == 1; }

bool IsValid(const MpaSettings& s) {
  return s.layer >= 1 && s.layer <= 3 && IsLayerBitrate(s.layer, s.bitrate) && IsFlag(s.rateControl) &&
         IsFlag(s.forceMpeg1);
}

}  // namespace

std::span<const CodecProperty> MpaProperties() { return kProperties; }

LONG MpaSettingValue(const MpaSettings& settings, const GUID& id) {
  MpaSettings copy = settings;
  const LONG* field = Field(&copy, id);
  return field ? *field : 0;
}

bool IsLayerBitrate(LONG layer, LONG bitrate) {
  // Layers start at 1, so index 0 is only a filler.
  constexpr int kFields[] = {0, kMpegLayer1, kMpegLayer2, kMpegLayer3};
  if (layer < 1 || layer > 3 || bitrate <= 0 || bitrate % 1000 != 0) return false;
  // The tables are in kbit/s, hence the test for whole thousands above. For layer 2, 144000
  // becomes 144, which only the MPEG-2 table has, and is accepted.
  const int kbps = static_cast<int>(bitrate / 1000);
  return MpegAudioBitrateIndex(kMpegVersion1, kFields[layer], kbps) >= 0 ||
         MpegAudioBitrateIndex(kMpegVersion2, kFields[layer], kbps) >= 0;
}

HRESULT ChangeMpaSetting(const GUID& id, const VARIANT& value, MpaSettings* settings) {
  const CodecProperty* property = FindProperty(MpaProperties(), id);
  PropertyValue read;
  if (!property || !ReadPropertyInput(*property, value, &read)) return E_INVALIDARG;
  // Because layer and bitrate are judged together, the order of calls matters: at layer 2 with
  // 384000 a change to layer 3 is refused until the bitrate has been lowered.
  MpaSettings changed = *settings;
  *Field(&changed, id) = static_cast<LONG>(read.number);
  // A layer and bitrate that no longer fit each other are refused as well.
  if (read.number != static_cast<LONG>(read.number) || !IsValid(changed)) return E_INVALIDARG;
  *settings = changed;
  return S_OK;
}
