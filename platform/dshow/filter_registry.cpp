/*
 * Stores filter registrations as a tree of registry keys, reads them back and searches them for
 * filters that accept given media types. Writes go through a RegistryWriter that carries the first
 * error along, so the pin and type levels report nothing themselves. Reading walks the same tree
 * with optionals: a missing required value empties the pin, then the filter, and that registration
 * is skipped while the others remain. The search merges stored filters with the platform's own
 * before it filters and sorts them.
 */
#include "dshow/filter_registry.h"

#include <algorithm>
#include <optional>

#include "com/registrykey.h"
#include "dshow/system_filters.h"
#include "strmbase/uuids.h"
#include "winbase/registry.h"

namespace dshow {
namespace {

std::wstring InstancesPath(REFCLSID category) {
  return L"CLSID\\" + winbase::GuidToString(category) + L"\\Instance";
}

// Subkeys are enumerated in name order, so numbers are written with leading zeros.
std::wstring Numbered(std::size_t index) {
  // Index 7 becomes "007" and 12 becomes "012"; unpadded, "10" would sort before "2" and pins
  // would be read back in a different order than registered.
  std::wstring digits = std::to_wstring(index);
  return std::wstring(digits.size() < 3 ? 3 - digits.size() : 0, L'0') + digits;
}

LONG SetDwordValue(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

std::optional<DWORD> ReadDwordValue(HKEY parent, const std::wstring& path, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  // The type restriction makes a value stored as anything but REG_DWORD count as missing.
  if (RegGetValueW(parent, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) return {};
  return value;
}

std::optional<GUID> ReadGuidValue(HKEY parent, const std::wstring& path, const wchar_t* name) {
  std::optional<std::wstring> text = com::ReadTextValue(parent, path, name);
  GUID guid;
  if (!text || !winbase::GuidFromString(*text, &guid)) return {};
  return guid;
}

std::vector<std::wstring> SubkeysOf(HKEY parent, const std::wstring& path) {
  std::vector<std::wstring> names;
  com::RegistryKey key;
  // A missing key gives an empty list, so a filter without pins or a pin without types still reads
  // as valid.
  if (key.Open(parent, path) != ERROR_SUCCESS) return names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // RegEnumKeyExW overwrites this with the length of the name it returns, so the full capacity
    // has to be set again for each index.
    DWORD chars = 256;
    const LONG result = RegEnumKeyExW(key.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) continue;  // no name of ours is that long
    if (result != ERROR_SUCCESS) break;
    names.emplace_back(name, chars);
  }
  return names;
}

// Runs the writes in order and stops at the first failure.
class RegistryWriter {
 public:
  LONG result = ERROR_SUCCESS;

  // Answers false also when an earlier write failed, so callers stop before making further
  // subkeys.
  bool Create(com::RegistryKey& key, HKEY parent, const std::wstring& path) {
    if (result == ERROR_SUCCESS) result = key.Create(parent, path);
    return result == ERROR_SUCCESS;
  }
  void Text(HKEY key, const wchar_t* name, const std::wstring& text) {
    if (result == ERROR_SUCCESS) result = com::SetTextValue(key, name, text);
  }
  void Dword(HKEY key, const wchar_t* name, DWORD value) {
    if (result == ERROR_SUCCESS) result = SetDwordValue(key, name, value);
  }
  void Guid(HKEY key, const wchar_t* name, REFGUID guid) { Text(key, name, winbase::GuidToString(guid)); }
};

void WritePin(RegistryWriter& writer, HKEY filterKey, std::size_t index, const RegisteredPin& pin) {
  com::RegistryKey pinKey;
  if (!writer.Create(pinKey, filterKey, L"Pins\\" + Numbered(index))) return;
  writer.Dword(pinKey.get(), L"Flags", pin.flags);
  writer.Dword(pinKey.get(), L"Instances", pin.instances);
  // Left out when GUID_NULL, which ReadPin puts back when the value is absent.
  if (pin.category != GUID_NULL) writer.Guid(pinKey.get(), L"Category", pin.category);
  for (std::size_t i = 0; i < pin.types.size(); ++i) {
    com::RegistryKey typeKey;
    if (!writer.Create(typeKey, pinKey.get(), L"Types\\" + Numbered(i))) return;
    writer.Guid(typeKey.get(), L"MajorType", pin.types[i].majorType);
    writer.Guid(typeKey.get(), L"SubType", pin.types[i].subType);
  }
}

std::optional<RegisteredPin> ReadPin(const std::wstring& pinPath) {
  RegisteredPin pin;
  std::optional<DWORD> flags = ReadDwordValue(HKEY_CLASSES_ROOT, pinPath, L"Flags");
  // Flags are required because they hold the direction: a default of 0 would turn an unreadable
  // output pin into an input pin.
  if (!flags) return {};
  pin.flags = *flags;
  pin.instances = ReadDwordValue(HKEY_CLASSES_ROOT, pinPath, L"Instances").value_or(0);
  pin.category = ReadGuidValue(HKEY_CLASSES_ROOT, pinPath, L"Category").value_or(GUID_NULL);
  for (const std::wstring& typeName : SubkeysOf(HKEY_CLASSES_ROOT, pinPath + L"\\Types")) {
    const std::wstring typePath = pinPath + L"\\Types\\" + typeName;
    std::optional<GUID> major = ReadGuidValue(HKEY_CLASSES_ROOT, typePath, L"MajorType");
    std::optional<GUID> sub = ReadGuidValue(HKEY_CLASSES_ROOT, typePath, L"SubType");
    // One unreadable type discards the pin, and through ReadFilter the whole registration, so a
    // filter is not offered with only part of its types.
    if (!major || !sub) return {};
    pin.types.push_back(RegisteredPinType{*major, *sub});
  }
  return pin;
}

std::optional<RegisteredFilter> ReadFilter(const std::wstring& filterPath) {
  RegisteredFilter filter;
  std::optional<GUID> clsid = ReadGuidValue(HKEY_CLASSES_ROOT, filterPath, L"CLSID");
  std::optional<DWORD> merit = ReadDwordValue(HKEY_CLASSES_ROOT, filterPath, L"Merit");
  if (!clsid || !merit) return {};
  filter.clsid = *clsid;
  filter.merit = *merit;
  // A missing name is tolerated, unlike a missing CLSID or merit, since the search does not depend
  // on it.
  filter.name = com::ReadTextValue(HKEY_CLASSES_ROOT, filterPath, L"FriendlyName").value_or(L"");
  for (const std::wstring& pinName : SubkeysOf(HKEY_CLASSES_ROOT, filterPath + L"\\Pins")) {
    std::optional<RegisteredPin> pin = ReadPin(filterPath + L"\\Pins\\" + pinName);
    if (!pin) return {};
    filter.pins.push_back(std::move(*pin));
  }
  return filter;
}

bool Matches(REFGUID registered, REFGUID offered) {
  return registered == GUID_NULL || offered == GUID_NULL || registered == offered;
}

// Major type and subtype must match within one pair: a pin registered for {video, X} and {audio,
// Y} does not take {video, Y}, while {video, GUID_NULL} takes video of every subtype. A pin
// without types takes nothing, and an empty `offered` matches no filter.
bool Takes(const RegisteredFilter& filter, const std::vector<RegisteredPinType>& offered) {
  return std::any_of(filter.pins.begin(), filter.pins.end(), [&](const RegisteredPin& pin) {
    if (pin.IsOutput()) return false;
    return std::any_of(pin.types.begin(), pin.types.end(), [&](const RegisteredPinType& type) {
      return std::any_of(offered.begin(), offered.end(), [&](const RegisteredPinType& candidate) {
        return Matches(type.majorType, candidate.majorType) && Matches(type.subType, candidate.subType);
      });
    });
  });
}

bool HasOutput(const RegisteredFilter& filter) {
  return std::any_of(filter.pins.begin(), filter.pins.end(), [](const RegisteredPin& pin) { return pin.IsOutput(); });
}

// The platform's own registrations join those of the store, which override them.
void AddSystemFilters(std::vector<RegisteredFilter>& filters) {
  for (const RegisteredFilter& system : SystemFilterRegistrations()) {
    // Only the class is compared. As this runs before the merit test, a stored entry with merit
    // MERIT_DO_NOT_USE hides the platform's filter of that class altogether.
    const bool overridden = std::any_of(filters.begin(), filters.end(),
                                        [&](const RegisteredFilter& stored) { return stored.clsid == system.clsid; });
    if (!overridden) filters.push_back(system);
  }
}

}  // namespace

HRESULT WriteFilterRegistration(REFCLSID category, const std::wstring& instance, const RegisteredFilter& filter) {
  const std::wstring path = InstancesPath(category) + L"\\" + instance;
  // The result is not checked because a first registration has nothing to delete.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());  // pins of an earlier registration must not stay
  RegistryWriter writer;
  com::RegistryKey filterKey;
  if (writer.Create(filterKey, HKEY_CLASSES_ROOT, path)) {
    writer.Guid(filterKey.get(), L"CLSID", filter.clsid);
    writer.Text(filterKey.get(), L"FriendlyName", filter.name);
    writer.Dword(filterKey.get(), L"Merit", filter.merit);
    for (std::size_t i = 0; i < filter.pins.size(); ++i) WritePin(writer, filterKey.get(), i, filter.pins[i]);
  }
  return writer.result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(writer.result);
}

HRESULT DeleteFilterRegistration(REFCLSID category, const std::wstring& instance) {
  const std::wstring path = InstancesPath(category) + L"\\" + instance;
  com::RegistryKey existing;
  // Opened only to tell a missing entry from a failed delete, so its error code does not depend on
  // what RegDeleteTreeW reports.
  if (existing.Open(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  const LONG result = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(result);
}

std::vector<RegisteredFilter> ReadFilterRegistrations(REFCLSID category) {
  std::vector<RegisteredFilter> filters;
  const std::wstring instances = InstancesPath(category);
  for (const std::wstring& instance : SubkeysOf(HKEY_CLASSES_ROOT, instances)) {
    if (std::optional<RegisteredFilter> filter = ReadFilter(instances + L"\\" + instance)) {
      filters.push_back(std::move(*filter));
    }
  }
  return filters;
}

std::vector<RegisteredFilter> FindFiltersTaking(const std::vector<RegisteredPinType>& types, bool needsOutput) {
  std::vector<RegisteredFilter> found = ReadFilterRegistrations(CLSID_LegacyAmFilterCategory);
  AddSystemFilters(found);
  std::erase_if(found, [&](const RegisteredFilter& filter) {
    // The bound itself is excluded: a merit of exactly MERIT_DO_NOT_USE is dropped, one higher is
    // kept.
    return filter.merit <= MERIT_DO_NOT_USE || !Takes(filter, types) || (needsOutput && !HasOutput(filter));
  });
  // Stable, so filters of equal merit keep their order in the list: stored ones by instance name,
  // then the platform's own.
  std::stable_sort(found.begin(), found.end(),
                   [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.merit > b.merit; });
  return found;
}

}  // namespace dshow
