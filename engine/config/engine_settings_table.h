// The engine's settings as one table: each row names a field of
// `EngineSettings`, its configuration key (when it has one), its default,
// how SetConfig reads a value for it, how the registry load sets it and
// whether GetConfig answers it. The settings reset, the registry load,
// SetConfig, GetConfig and the configuration dump all run from these rows.
//
// No state of its own; the rows are constants. Callers guard the record.
#pragma once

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
using SettingField = std::variant<IntField, RealField, TextField, IntArrayField>;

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
  bool answered = false;  // GetConfig answers the field's value for the key
};

std::span<const EngineSettingRow> EngineSettingRows();

// The first row with the key (compared exactly), null when none.
const EngineSettingRow* FindSettingRow(std::wstring_view key);

// Every row marked `reset` takes its default.
void ResetSettings(EngineSettings& settings);

// Sets the row's field from a SetConfig value by the row's form. False when
// the row takes no value through the table.
bool SetSettingFromText(const EngineSettingRow& row, std::wstring_view value, EngineSettings& settings);

// The field's value as GetConfig writes it: decimal for numbers, "%.5Lf" for
// reals, the text itself for texts.
std::wstring SettingText(const EngineSettingRow& row, EngineSettings& settings);

}  // namespace engine
