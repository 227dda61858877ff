// A module's settings as one table, the way declarative option tables work:
// each row names a field of the module's settings record with its type,
// default, limits, the answer a refused value gets, and the registry value
// that may override the default. One piece of code sets the defaults, reads
// the registry, refuses values outside the limits and answers the accessors,
// so a COM setter or getter is a single call into the table.
//
// No state of its own; a table is a constant. Callers guard the record.
#pragma once

#include <climits>
#include <cwchar>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "common/string_utils.h"
#include "winbase/hresult.h"
#include "winbase/text.h"
#include "winbase/types.h"

template <class Record>
struct Setting {
  using Field = std::variant<LONG Record::*, ULONG Record::*, BYTE Record::*, LONGLONG Record::*,
                             std::wstring Record::*, std::string Record::*>;

  const wchar_t* name;  // for log lines and lookups by name
  Field field;
  LONGLONG defaultValue = 0;       // numbers; flags are 0 or 1
  const wchar_t* defaultText{};    // texts (null: empty)
  LONGLONG min = LLONG_MIN;        // numbers: the smallest value taken
  LONGLONG max = LLONG_MAX;        // numbers: the largest; texts: the most characters
  HRESULT refusal = E_INVALIDARG;  // the answer to a value outside the limits
  const wchar_t* registryValue{};  // read by LoadRegistry when set
};

template <class Record>
class SettingsTable {
 public:
  constexpr SettingsTable(const wchar_t* owner, std::span<const Setting<Record>> rows) : owner_(owner), rows_(rows) {}

  std::span<const Setting<Record>> Rows() const { return rows_; }

  // Every field takes its default.
  void SetDefaults(Record* record) const {
    for (const Setting<Record>& row : rows_) SetDefault(row, record);
  }

  // Each row with a registry value takes that value from `key` (the current
  // user's key first, then the machine's); a value outside the row's limits
  // is logged and the field keeps what it had.
  void LoadRegistry(const wchar_t* key, Record* record) const {
    for (const Setting<Record>& row : rows_) {
      if (!row.registryValue) continue;
      std::visit([&](auto field) { LoadField(row, key, field, record); }, row.field);
    }
  }

  // Sets a number or flag field (a field of the record or of a base of it):
  // the row's refusal (the field unchanged) for a value outside its limits,
  // else S_OK. A field the table does not list is a programming fault:
  // E_UNEXPECTED.
  template <class T, class Base>
  HRESULT Set(Record* record, T Base::*field, LONGLONG value) const {
    static_assert(std::is_arithmetic_v<T>, "Set takes number and flag fields; SetText takes texts");
    const Setting<Record>* row = Find(field);
    if (!row) return E_UNEXPECTED;
    if (value < row->min || value > row->max) return row->refusal;
    record->*field = static_cast<T>(value);
    return S_OK;
  }

  // Sets a text field from wide or narrow text (wide text goes into a narrow
  // field as UTF-8): E_POINTER for null, the row's refusal for a text of more
  // characters than its limit (never cut), else S_OK.
  template <class Text, class Base, class Char>
  HRESULT SetText(Record* record, Text Base::*field, const Char* text) const {
    const Setting<Record>* row = Find(field);
    if (!row) return E_UNEXPECTED;
    if (!text) return E_POINTER;
    const std::basic_string<Char> value(text);
    if (static_cast<LONGLONG>(value.size()) > row->max) return row->refusal;
    if constexpr (std::is_same_v<typename Text::value_type, Char>) {
      record->*field = value;
    } else {
      record->*field = WideToUtf8(value);
    }
    return S_OK;
  }

  // Sets the number or flag field of the row named `name` (without regard to
  // case), as Set does; E_INVALIDARG when no such row holds a number.
  HRESULT SetNumber(Record* record, std::wstring_view name, LONGLONG value) const {
    const Setting<Record>* row = Find(name);
    if (!row) return E_INVALIDARG;
    return std::visit(
        [&](auto field) -> HRESULT {
          using T = std::remove_reference_t<decltype(record->*field)>;
          if constexpr (std::is_arithmetic_v<T>) {
            return Set(record, field, value);
          } else {
            return E_INVALIDARG;
          }
        },
        row->field);
  }

  // The number or flag of the row named `name`; false when no such row holds a number.
  bool GetNumber(const Record& record, std::wstring_view name, LONGLONG* value) const {
    const Setting<Record>* row = Find(name);
    if (!row) return false;
    return std::visit(
        [&](auto field) {
          using T = std::remove_reference_t<decltype(record.*field)>;
          if constexpr (std::is_arithmetic_v<T>) {
            *value = static_cast<LONGLONG>(record.*field);
            return true;
          } else {
            return false;
          }
        },
        row->field);
  }

  // The row of a field of the record or of a base of it.
  template <class T, class Base>
  const Setting<Record>* Find(T Base::*field) const {
    static_assert(std::is_base_of_v<Base, Record> || std::is_same_v<Base, Record>);
    T Record::*const member = field;
    for (const Setting<Record>& row : rows_) {
      const auto* listed = std::get_if<T Record::*>(&row.field);
      if (listed && *listed == member) return &row;
    }
    return nullptr;
  }

  // The row of a name, compared without regard to case.
  const Setting<Record>* Find(std::wstring_view name) const {
    for (const Setting<Record>& row : rows_) {
      if (winbase::CompareNoCase(row.name, name) == 0) return &row;
    }
    return nullptr;
  }

 private:
  static void SetDefault(const Setting<Record>& row, Record* record) {
    std::visit(
        [&](auto field) {
          using T = std::remove_reference_t<decltype(record->*field)>;
          if constexpr (std::is_arithmetic_v<T>) {
            record->*field = static_cast<T>(row.defaultValue);
          } else if constexpr (std::is_same_v<T, std::wstring>) {
            record->*field = row.defaultText ? row.defaultText : L"";
          } else {
            record->*field = row.defaultText ? WideToUtf8(row.defaultText) : std::string();
          }
        },
        row.field);
  }

  template <class T>
  void LoadField(const Setting<Record>& row, const wchar_t* key, T Record::*field, Record* record) const {
    if constexpr (std::is_arithmetic_v<T>) {
      const LONGLONG current = static_cast<LONGLONG>(record->*field);
      // Registry numbers are 32-bit; a current value beyond that range is kept as it is.
      if (current < INT_MIN || current > INT_MAX) return;
      const LONGLONG value = getRegistryKey(key, row.registryValue, static_cast<int>(current));
      if (value == current) return;
      if (value < row.min || value > row.max) {
        orvaDbgLog(TRACE, 0, L"%s: Warning: registry value %s = %I64d is outside %I64d..%I64d, %I64d kept", owner_,
                   row.registryValue, value, row.min, row.max, current);
        return;
      }
      record->*field = static_cast<T>(value);
    } else {
      std::wstring text(static_cast<size_t>(row.max < 4096 ? row.max : 4096) + 1, L'\0');
      if (getRegistryKey(key, row.registryValue, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                         nullptr) != 0) {
        return;  // missing or longer than the limit
      }
      text.resize(std::wcslen(text.c_str()));
      if constexpr (std::is_same_v<T, std::wstring>) {
        record->*field = text;
      } else {
        record->*field = WideToUtf8(text);
      }
    }
  }

  const wchar_t* owner_;
  std::span<const Setting<Record>> rows_;
};
