/*
 * Holds the encoder's settings and converts them between four forms: registry values, property
 * page rows, the options record and the encoder's parameters. Registry and page access run over
 * one table, while the record and the parameters are mapped field by field. The plain values are
 * the single source: rows are refreshed from them when asked for, and limits are applied mainly
 * where values are read from the registry or handed to the encoder. Setters change only this
 * object, so a new value reaches an encoder through ApplyToEncoderParams and the registry through
 * SaveToRegistry.
 */
#include "core/plugins/encoders/m2vpack/mpeg2_settings.h"

#include <algorithm>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "mediakit/mpeg2_video_encoder.h"

namespace {

constexpr int kNumber = 1;
// A list row names its choices in one string separated by bars, and the setting's value is the
// position in that string: level 1 is "High1440".
constexpr int kList = 3;
constexpr int kMaxSize = 8092;
// In kbit/s. The registry conversion raises smaller values to it, whereas SetBitrate refuses them.
constexpr int kMinBitrate = 16;

// One setting: its field, its registry value and how a stored value reads
// (converted and limited) and is stored, and its page row.
struct SettingRow {
  int Mpeg2Settings::*field;
  const char* registryName;
  int (*fromRegistry)(int stored);
  int (*toRegistry)(int value);
  CodecPropertyInfo row;
};

int Clamp(int value, int low, int high) { return std::clamp(value, low, high); }
int AsIs(int value) { return value; }

// The position in this table is the index GetPropertyInfo takes, while SetPropertyValue finds a
// row by its id. A new setting needs a larger kRows as well. The two conversions must undo each
// other, because LoadFromRegistry sends the current value through both when the registry has none.
constexpr SettingRow kSettings[MPEG2EncoderProperties::kRows] = {
    {&Mpeg2Settings::profile,
     "profile",
     [](int v) { return v < 0 || v > 3 ? 0 : v; },
     AsIs,
     {100, 0, kList, 0, 3, 0, 0, "Profile:", "Main|High|4:2:2|4:2:2 IMX D-10", 1, 0}},
    {&Mpeg2Settings::level,
     "level",
     [](int v) { return Clamp(v, 0, 2); },
     AsIs,
     {101, 0, kList, 0, 2, 0, 0, "Level:", "Main|High1440|High", 1, 0}},
    {&Mpeg2Settings::codingWidth,
     "codingWidth",
     [](int v) { return std::min(v, kMaxSize); },
     AsIs,
     {102, 0, kNumber, 0, kMaxSize, 0, 0, "Output Width:", nullptr, 0, 0}},
    {&Mpeg2Settings::codingHeight,
     "codingHeight",
     [](int v) { return std::min(v, kMaxSize); },
     AsIs,
     {103, 0, kNumber, 0, kMaxSize, 0, 0, "Output Height:", nullptr, 0, 0}},
    {&Mpeg2Settings::aspectWidth,
     "aspectWidth",
     [](int v) { return std::min(v, 1000); },
     AsIs,
     {104, 0, kNumber, 1, 1000, 1, 0, "Aspect Ratio Width:", nullptr, 0, 0}},
    {&Mpeg2Settings::aspectHeight,
     "aspectHeight",
     [](int v) { return std::min(v, 1000); },
     AsIs,
     {105, 0, kNumber, 1, 1000, 1, 0, "Aspect Ratio Height:", nullptr, 0, 0}},
    // Stored inverted as "vbr": 0 means constant bitrate.
    {&Mpeg2Settings::rateControl,
     "vbr",
     [](int v) { return v == 0 ? 1 : 0; },
     [](int value) { return value != 1 ? 1 : 0; },
     {106, 0, kList, 0, 1, 0, 0, "Rate Control Mode:", "Variable Bitrate|Constant Bitrate", 0, 0}},
    // Stored in bit/s.
    {&Mpeg2Settings::bitrate,
     "bitrate",
     [](int v) { return std::max(v / 1000, kMinBitrate); },
     [](int value) { return value * 1000; },
     {107, 0, kNumber, kMinBitrate, 1000000, 8000, 0, "Bitrate (kbps):", nullptr, 0, 0}},
    {&Mpeg2Settings::distanceI,
     "distanceI",
     [](int v) { return v <= 0 ? 1 : v; },
     AsIs,
     {108, 0, kNumber, 0, 100, 12, 0, "I-Frame Distance:", nullptr, 0, 0}},
    {&Mpeg2Settings::distanceP,
     "distanceP",
     [](int v) { return std::max(v, 0); },
     AsIs,
     {109, 0, kNumber, 0, 10, 3, 0, "P-Frame Distance:", nullptr, 0, 0}},
    {&Mpeg2Settings::output422,
     "output422",
     [](int v) { return v == 1 ? 1 : 0; },
     [](int value) { return value == 1 ? 1 : 0; },
     {110, 0, kList, 0, 1, 0, 0, "Color Format:", "4:2:0|4:2:2", 1, 0}},
    {&Mpeg2Settings::interlaceType,
     "interlaceType",
     [](int v) { return v < 0 || v > 2 ? 0 : v; },
     AsIs,
     {111, 0, kList, 0, 2, 0, 0, "Frame/Field Coding Mode:",
      "Progressive Frame|Interlaced - Top field first|Interlaced - Bottom field first", 0, 0}},
    {&Mpeg2Settings::deinterlacingMode,
     "deinterlacingMode",
     [](int v) { return Clamp(v, 0, 2); },
     AsIs,
     {112, 0, kList, 0, 2, 1, 0, "Input Deinterlacing Mode:", "Off|Auto Detect|Always", 0, 0}},
    {&Mpeg2Settings::deinterlacingMethod,
     "deinterlacingMethod",
     [](int v) { return Clamp(v, 0, 5); },
     AsIs,
     {113, 0, kList, 0, 5, 1, 0,
      "Input Deinterlacing Method:", "Bob|Blend|Vertical Filter|Edge Detection|Median|Median2", 0, 0}},
    {&Mpeg2Settings::threadingMode,
     "threadingMode",
     [](int v) { return Clamp(v, 0, 8); },
     AsIs,
     {114, 0, kList, 0, 8, 0, 0, "Encoding Threads:", "0 - Auto|1|2|3|4|5|6|7|8", 0, 0}},
};

// The row of a page id, or null.
const SettingRow* RowOfId(int id) {
  for (const SettingRow& setting : kSettings) {
    if (setting.row.id == id) return &setting;
  }
  return nullptr;
}

// ISO/IEC 13818-2 profile and level indications, and the core's 4:2:2 and IMX codes.
constexpr int kProfileCodes[] = {UMC::MPEG2_PROFILE_MAIN, UMC::MPEG2_PROFILE_HIGH, UMC::MPEG2_PROFILE_422,
                                 UMC::MPEG2_PROFILE_IMX};
// The order must follow the level setting and its page list, since IndexOf returns the array
// position as the setting.
constexpr int kLevelCodes[] = {UMC::MPEG2_LEVEL_MAIN, UMC::MPEG2_LEVEL_HIGH1440, UMC::MPEG2_LEVEL_HIGH};

template <size_t N>
int IndexOf(const int (&codes)[N], int code) {
  for (size_t i = 0; i < N; ++i) {
    if (codes[i] == code) return static_cast<int>(i);
  }
  // An unknown code falls back to the first entry, which is Main for profiles and levels alike.
  return 0;
}

}  // namespace

MPEG2EncoderProperties::MPEG2EncoderProperties() {
  // The table is constant, so each object copies its rows to have a place for current values.
  for (int i = 0; i < kRows; ++i) rows_[i] = kSettings[i].row;
}

// Hands out a pointer into this object, so it is valid only as long as the object lives. S_FALSE
// marks the end of the rows for a caller counting upwards.
HRESULT MPEG2EncoderProperties::GetPropertyInfo(int index, CodecPropertyInfo** row) {
  if (!row) return E_POINTER;
  if (index < 0) return E_FAIL;
  if (index >= kRows) return S_FALSE;
  // The row's value may be stale after a setter, a load or CopyFrom, as those change values_ only.
  rows_[index].current = values_.*kSettings[index].field;
  *row = &rows_[index];
  return S_OK;
}

HRESULT MPEG2EncoderProperties::SetPropertyValue(int index, const CodecPropertyInfo* row) {
  if (!row) return E_POINTER;
  if (index < 0) return E_FAIL;
  // The id in the caller's row picks the field, not the index. An unknown id gives S_FALSE and
  // changes nothing.
  const SettingRow* setting = RowOfId(row->id);
  if (!setting) return S_FALSE;
  values_.*setting->field = static_cast<int>(row->current);
  return S_OK;
}

// Fills the MPEG-2 parameters from the settings. The dynamic_cast makes null and parameters of
// another codec fail alike with E_POINTER, before anything is written.
HRESULT MPEG2EncoderProperties::ApplyToEncoderParams(UMC::VideoEncoderParams* params) {
  auto* p = dynamic_cast<UMC::MPEG2EncoderParams*>(params);
  if (!p) return E_POINTER;
  const Mpeg2Settings& v = values_;
  // SetOptions and SetPropertyValue store the profile unlimited, so the range is tested before it
  // is used as an index.
  p->profile = v.profile >= 0 && v.profile <= 3 ? kProfileCodes[v.profile] : UMC::MPEG2_PROFILE_MAIN;
  p->level = v.level == 1 ? UMC::MPEG2_LEVEL_HIGH1440 : v.level == 2 ? UMC::MPEG2_LEVEL_HIGH : UMC::MPEG2_LEVEL_MAIN;
  p->rateControl = v.rateControl == 1 ? UMC::MPEG2_RC_CBR : UMC::MPEG2_RC_VBR;
  p->colorFormat = v.output422 == 1 ? UMC::YUV422 : UMC::YUV420;
  p->interlaceType = v.interlaceType == 1   ? UMC::MPEG2_TOP_FIELD_FIRST
                     : v.interlaceType == 2 ? UMC::MPEG2_BOTTOM_FIELD_FIRST
                                            : UMC::MPEG2_PROGRESSIVE;
  p->width = v.codingWidth;
  p->height = v.codingHeight;
  p->aspectWidth = v.aspectWidth;
  p->aspectHeight = v.aspectHeight;
  // Widened before multiplying: SetBitrate has no upper limit, and 3000000 kbit/s would be
  // 3000000000 bit/s, too much for a 32-bit int.
  p->bitrate = static_cast<int64_t>(v.bitrate) * 1000;
  p->frameRate = 0.0;
  p->gopSize = v.distanceI;
  p->ipDistance = v.distanceP;
  // A P distance of 0 turns low delay on, while the default of 3 leaves it off.
  p->lowDelay = v.distanceP <= 0 ? 1 : 0;
  p->numThreads = std::clamp(v.threadingMode, 0, 8);
  return S_OK;
}

// Takes over what the encoder really uses. Interlace type and the deinterlacing settings are not
// read back and keep their values.
HRESULT MPEG2EncoderProperties::ReadEncoderParams(const UMC::VideoEncoderParams* params) {
  const auto* p = dynamic_cast<const UMC::MPEG2EncoderParams*>(params);
  if (!p) return E_POINTER;
  Mpeg2Settings& v = values_;
  v.profile = IndexOf(kProfileCodes, p->profile);
  v.level = IndexOf(kLevelCodes, p->level);
  v.rateControl = p->rateControl == UMC::MPEG2_RC_CBR ? 1 : 0;
  v.output422 = p->colorFormat == UMC::YUV422 ? 1 : 0;
  // A width of 0 means that the input's size is used. It stays 0 here, as storing the encoder's
  // actual 1920, say, would fix the size for later inputs.
  if (v.codingWidth != 0) v.codingWidth = p->width;
  if (v.codingHeight != 0) v.codingHeight = p->height;
  v.aspectWidth = p->aspectWidth;
  v.aspectHeight = p->aspectHeight;
  v.distanceI = p->gopSize;
  v.distanceP = p->ipDistance;
  // Whole kbit/s only: 8000500 bit/s is stored as 8000.
  v.bitrate = static_cast<int>(p->bitrate / 1000);
  v.threadingMode = std::clamp(p->numThreads, 0, 8);
  return S_OK;
}

HRESULT MPEG2EncoderProperties::GetOptions(void* record, int version) {
  // The record is cast only after its check has returned exactly S_OK; any other result goes
  // straight back to the caller.
  const HRESULT hr = CheckOptionsRecord(record, version);
  if (hr != S_OK) return hr;
  auto* options = static_cast<Mpeg2CodecOptions*>(record);
  const Mpeg2Settings& v = values_;
  options->common.width = v.codingWidth;
  options->common.height = v.codingHeight;
  options->common.bitrate = v.bitrate;
  options->common.aspectX = v.aspectWidth;
  options->common.aspectY = v.aspectHeight;
  options->common.frameRate = 0.0;
  options->common.interlaceType = v.interlaceType;
  options->profile = v.profile;
  options->level = v.level;
  options->distanceI = v.distanceI;
  options->distanceP = v.distanceP;
  options->output422 = v.output422;
  // The record says variable where the setting says constant, so the flag is inverted here and
  // again in SetOptions.
  options->vbr = v.rateControl == 1 ? 0 : 1;
  return S_OK;
}

// Profile and level are inputs: the caller sets them in the record first, and values out of range
// become 0. Profile 3 gives 4:2:2, distances 1 and 0, 50000 kbit/s at constant rate and top field
// first; other profiles give 4:2:0, 12 and 3, 8000 kbit/s at variable rate and progressive. The
// object's own settings are not touched.
HRESULT MPEG2EncoderProperties::GetDefaultOptions(void* record, int version) {
  const HRESULT hr = CheckOptionsRecord(record, version);
  if (hr != S_OK) return hr;
  auto* options = static_cast<Mpeg2CodecOptions*>(record);
  if (options->profile < 0 || options->profile > 3) options->profile = 0;
  if (options->level < 0 || options->level > 2) options->level = 0;
  const bool imx = options->profile == 3;
  options->output422 = imx ? 1 : 0;
  options->distanceI = imx ? 1 : 12;
  options->distanceP = imx ? 0 : 3;
  options->common.bitrate = imx ? 50000 : 8000;
  options->common.interlaceType = imx ? 1 : 0;
  options->vbr = imx ? 0 : 1;
  options->common.aspectX = options->common.aspectY = 1;
  options->common.frameRate = 0.0;
  options->common.width = options->common.height = 0;
  return S_OK;
}

// Replaces the settings the record covers. Deinterlacing and threading are not in it and stay as
// they were.
HRESULT MPEG2EncoderProperties::SetOptions(const void* record, int version) {
  const HRESULT hr = CheckOptionsRecord(record, version);
  if (hr != S_OK) return hr;
  const auto* options = static_cast<const Mpeg2CodecOptions*>(record);
  Mpeg2Settings& v = values_;
  v.profile = options->profile;
  v.level = options->level;
  v.rateControl = options->vbr == 0 ? 1 : 0;
  v.output422 = options->output422 == 1 ? 1 : 0;
  v.codingWidth = options->common.width;
  v.codingHeight = options->common.height;
  v.aspectWidth = options->common.aspectX;
  v.aspectHeight = options->common.aspectY;
  v.bitrate = options->common.bitrate;
  v.distanceI = options->distanceI;
  v.distanceP = options->distanceP;
  v.interlaceType = options->common.interlaceType;
  return S_OK;
}

HRESULT MPEG2EncoderProperties::CopyFrom(const CVideoEncoderSettings* other) {
  const auto* source = dynamic_cast<const MPEG2EncoderProperties*>(other);
  if (!source) return E_POINTER;
  // The rows are not copied, because GetPropertyInfo refreshes their current value from values_.
  values_ = source->values_;
  return S_OK;
}

// A missing registry value leaves a setting at its present value, converted to stored form and
// back: 8000 kbit/s goes out as 8000000 and returns as 8000. A stored bitrate of 10000 bit/s reads
// as 10 and is raised to 16.
int MPEG2EncoderProperties::LoadFromRegistry() {
  for (const SettingRow& setting : kSettings) {
    int& value = values_.*setting.field;
    value = setting.fromRegistry(getRegistryKey(kM2vpackKey, setting.registryName, setting.toRegistry(value)));
  }
  return 0;
}

HRESULT MPEG2EncoderProperties::SaveToRegistry() {
  for (const SettingRow& setting : kSettings) {
    // Writes the stored form, so constant bitrate is saved as "vbr" 0 and the bitrate in bit/s.
    setRegistryDword(kM2vpackKey, setting.registryName, static_cast<DWORD>(setting.toRegistry(values_.*setting.field)));
  }
  return S_OK;
}

// The getter also limits the stored value, since SetPropertyValue may have put in one outside 0 to
// 2. The getters for the deinterlacing method and the threading mode do the same with their
// ranges.
HRESULT MPEG2EncoderProperties::GetDeinterlacingMode(int* mode) {
  if (!mode) return E_POINTER;
  *mode = values_.deinterlacingMode = std::clamp(values_.deinterlacingMode, 0, 2);
  return S_OK;
}

HRESULT MPEG2EncoderProperties::SetDeinterlacingMode(int mode) {
  values_.deinterlacingMode = std::clamp(mode, 0, 2);
  return S_OK;
}

HRESULT MPEG2EncoderProperties::GetDeinterlacingMethod(int* method) {
  if (!method) return E_POINTER;
  *method = values_.deinterlacingMethod = std::clamp(values_.deinterlacingMethod, 0, 5);
  return S_OK;
}

HRESULT MPEG2EncoderProperties::SetDeinterlacingMethod(int method) {
  values_.deinterlacingMethod = std::clamp(method, 0, 5);
  return S_OK;
}

HRESULT MPEG2EncoderProperties::GetInterlaceType(int* type) {
  if (!type) return E_POINTER;
  *type = values_.interlaceType;
  return S_OK;
}

// Stored as given; ApplyToEncoderParams codes anything other than 1 and 2 as progressive.
HRESULT MPEG2EncoderProperties::SetInterlaceType(int type) {
  values_.interlaceType = type;
  return S_OK;
}

HRESULT MPEG2EncoderProperties::GetThreadingMode(int* threads) {
  if (!threads) return E_POINTER;
  *threads = values_.threadingMode = std::clamp(values_.threadingMode, 0, 8);
  return S_OK;
}

HRESULT MPEG2EncoderProperties::SetThreadingMode(int threads) {
  values_.threadingMode = std::clamp(threads, 0, 8);
  return S_OK;
}

// Too low a rate is refused and the old one kept, so the caller learns of it. The change reaches
// the encoder only when the parameters are applied again.
HRESULT MPEG2EncoderProperties::SetBitrate(int kilobitsPerSecond) {
  if (kilobitsPerSecond < kMinBitrate) return E_INVALIDARG;
  values_.bitrate = kilobitsPerSecond;
  return S_OK;
}
