// The engine's settings and configuration keys as one table: each row names
// a field of `EngineSettings` (or of the process-wide settings, or none), its
// configuration key (when it has one), its default, how SetConfig reads a
// value for it and what else the key does, how the registry load sets it and
// what GetConfig answers. The settings reset, the registry load, SetConfig,
// GetConfig and the configuration dump all run from these rows.
//
// No state of its own; the rows are constants. Callers guard the record; the
// process-wide settings are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/config/engine_settings.h"

namespace engine {

// Where a row's value lives in the record.
using IntField = int* (*)(EngineSettings&);
using RealField = double* (*)(EngineSettings&);
using TextField = std::wstring* (*)(EngineSettings&);
using IntArrayField = std::span<int> (*)(EngineSettings&);  // every element takes the default
using SharedIntField = std::atomic<int>* (*)();             // a setting of the whole process
using SettingField = std::variant<std::monostate, IntField, RealField, TextField, IntArrayField, SharedIntField>;

// The settings that exist once per process, shared by every engine.
struct ProcessSettings {
  std::atomic<int> useCrossbar{1};
  std::atomic<int> crossbarIn{-1};
  std::atomic<int> crossbarOut{-1};
};
ProcessSettings& SharedSettings();

template <std::atomic<int> ProcessSettings::*Member>
std::atomic<int>* Shared() {
  return &(SharedSettings().*Member);
}

template <auto Member>
int* Int(EngineSettings& s) {
  return &(s.*Member);
}
template <auto Member, int Index>
int* IntAt(EngineSettings& s) {
  return &(s.*Member)[Index];
}
template <auto Member>
double* Real(EngineSettings& s) {
  return &(s.*Member);
}
template <auto Member, int Index>
double* RealAt(EngineSettings& s) {
  return &(s.*Member)[Index];
}
template <auto Member>
std::wstring* Text(EngineSettings& s) {
  return &(s.*Member);
}
template <auto Member>
std::span<int> IntArray(EngineSettings& s) {
  auto& array = s.*Member;
  return {reinterpret_cast<int*>(&array), sizeof array / sizeof(int)};
}

// How SetConfig reads a value for the row (N the whole number, R the real).
enum class ValueForm : std::uint8_t {
  kNone,              // not set through the table (no key, or a key with an action of its own)
  kNumber,            // N
  kNumberInRange,     // N inside [min, max], else the field keeps its value
  kNumberWithFloor,   // N, raised to min
  kZeroOutsideRange,  // N inside [min, max], else 0
  kNonZeroIsOne,      // 1 for any N but 0
  kOneElseZero,       // 1 for N = 1, else 0
  kReal,              // R
  kText,              // the text, also empty
  kTextIfNotEmpty,    // the text, an empty one changes nothing
  kHexNumber,         // the whole text as a hexadecimal number, else the field keeps its value
  kZeroOrAtLeast,     // N when 0 or at least min, else the field keeps its value
};

// What SetConfig does for a key beyond its form (after the form stored the
// value). The engine runs these (config_key_actions.cpp).
enum class KeyAction : std::uint8_t {
  kNone,
  kH264Profile,
  kOutputFrameRate,
  kAudioBitrateOfOutput0,
  kAudioBitrateOfOutput1,
  kAacStereoMode,
  kPreviewSize,
  kCaptureRegion,
  kPipRegion,
  kRegionOrigin,
  kVideoSource2Res,
  kDeskGrabWindow,
  kDeskGrabWindowIndexHighlight,
  kDeskGrabWindowSelect,  // runs the finder's dialog: after the configuration lock is left
  kDeskGrabRefreshWindowList,
  kDeskGrabRefreshWindow,
  kDeskGrabExcludeOwnApplicationWindow,
  kEchoCancellationRegistry,
  kAddExtraFilter,
  kUseVideoMixingRenderer9,
  kShowPropertyPageVideoSource,
  kShowPropertyPageForDevice,  // shows pages modally: after the configuration lock is left
  kAudioDelay,
  kMp4RecordOnTheFlyControl,
  kMp4RecordOnTheFlyChangeName,
  kForceRtmpReconnect,
  kAutoApplyAdaptiveBitrate,
  kFallbackPortsLine,
  kFallbackTunnelPortsLine,
  kBufferOverflowModeLine,
  kVideoMixer,
  kVideoMixerModeLine,
  kOverlayOrigin,
  kOverlayRect,
  kAddOverlay,
  kRefreshOverlayItem,
  kRefreshOverlaysInterval,
  kCpuLoadInterval,
  kLoadLibraryPath,
  kRotateDegrees,
};

// What GetConfig answers for a key: the field, or a value the engine
// computes (config_answers.cpp).
enum class ConfigAnswer : std::uint8_t {
  kNone,
  kField,  // the row's field
  kCpuLoad,
  kHostName,
  kGetState,
  kStreamTime,
  kAudioBitrateOfOutput0,
  kAudioBitrateOfOutput1,
  kOutputFrameRate,
  kVideoWidth,
  kVideoHeight,
  kMonitorResolution,
  kTmpPath,
  kSpecialFolder,  // every key that begins with the row's key
  kAacStereoMode,
  kLatestRelease,
  kCheckUpdate,
  kNumberOfOverlays,
};

// What the registry load does with the row after the reset.
enum class LoadRule : std::uint8_t {
  kNotLoaded,
  kInternalConfig,               // InternalConfig(key, loadValue)
  kInternalConfigCurrent,        // InternalConfig(key, the field's value)
  kInternalConfigIfNotNegative,  // InternalConfig(key, loadValue), taken only when 0 or more
  kSet,                          // loadValue (texts: empty)
};

struct EngineSettingRow {
  const wchar_t* key = nullptr;  // null: a field without a configuration key
  SettingField field;
  double value = 0;               // the default of a number (the reset sets it)
  const wchar_t* text = nullptr;  // the default of a text (null: empty)
  bool reset = true;              // the settings reset sets the default
  ValueForm form = ValueForm::kNone;
  int min = 0;
  int max = 0;
  LoadRule load = LoadRule::kNotLoaded;
  int loadValue = 0;
  KeyAction action = KeyAction::kNone;
  ConfigAnswer answer = ConfigAnswer::kNone;
};

std::span<const EngineSettingRow> EngineSettingRows();

// The first row with the key (compared exactly), null when none.
const EngineSettingRow* FindSettingRow(std::wstring_view key);
// Whether SetConfig knows the row's key (it has a form or an action).
bool IsSetConfigKey(const EngineSettingRow& row);
// The row of SetConfig's key: exact, case-sensitive; null for a key SetConfig does not know.
const EngineSettingRow* FindSetConfigRow(std::wstring_view key);
// The row whose answer GetConfig gives for the key, null when none.
const EngineSettingRow* FindAnswerRow(std::wstring_view key);

// Every row marked `reset` takes its default.
void ResetSettings(EngineSettings& settings);

// Sets the row's field from a SetConfig value by the row's form. False when
// the row takes no value through its form.
bool SetSettingFromText(const EngineSettingRow& row, std::wstring_view value, EngineSettings& settings);
// Stores a number into the row's number field (of the record or the process).
void StoreNumber(const EngineSettingRow& row, int value, EngineSettings& settings);

// The field's value as GetConfig writes it: decimal for numbers, "%.5Lf" for
// reals, the text itself for texts.
std::wstring SettingText(const EngineSettingRow& row, EngineSettings& settings);

}  // namespace engine
