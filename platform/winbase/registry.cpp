// The Win32 registry functions over the store (registry_store.h) and the
// table of open keys (registry_handles.h). Threads: see those two files; this
// file keeps no state of its own.
#include "winbase/registry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "winbase/registry_handles.h"
#include "winbase/registry_store.h"
#include "winbase/registry_tree.h"
#include "winbase/text.h"

using winbase::reg::FindKey;
using winbase::reg::FoldName;
using winbase::reg::Key;
using winbase::reg::KeyPath;
using winbase::reg::KeyPlace;
using winbase::reg::OpenKey;
using winbase::reg::Value;

namespace {

// Both limits count characters without a terminator, and a name exactly at its limit is accepted:
// a path component of 255 characters passes SplitKeyPath, one of 256 is refused.
constexpr std::size_t kMaxKeyNameChars = 255;
constexpr std::size_t kMaxValueNameChars = 16383;

// ---- arguments ----

// Splits a key path at backslashes; leading, trailing and doubled backslashes
// are skipped, and a null path is empty.
LONG SplitKeyPath(LPCWSTR subKey, KeyPath& path) {
  std::wstring_view text = subKey ? subKey : L"";
  while (!text.empty()) {
    // find answers npos once no backslash is left, so min turns that into the length of the rest.
    // For "Soft\\App" with two backslashes the steps are end = 4 (Soft is added), end = 0 (nothing
    // is added), end = 3 (App is added), and then the text is empty.
    std::size_t end = std::min(text.find(L'\\'), text.size());
    // Components before the oversized one are already in `path` at this point, so a caller must
    // not use `path` after an error.
    if (end > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
    if (end != 0) path.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return ERROR_SUCCESS;
}

// A null name is the default value, as the empty one.
LONG GetValueName(LPCWSTR text, std::wstring& name) {
  name = text ? text : L"";
  return name.size() > kMaxValueNameChars ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// The key hKey stands for, when it has the rights `needed`.
LONG Resolve(HKEY hKey, REGSAM needed, OpenKey& key) {
  std::optional<OpenKey> found = winbase::reg::ResolveKey(hKey);
  if (!found) return ERROR_INVALID_HANDLE;
  // Every bit in `needed` must have been granted. With `needed` 0 this test passes for any open
  // handle, which is how creating, opening and deleting keys do their first lookup.
  if ((found->access & needed) != needed) return ERROR_ACCESS_DENIED;
  key = std::move(*found);
  return ERROR_SUCCESS;
}

// The place of a key under another: same root, paths joined. The base is copied, so the caller's
// place stays as it was, and an empty subPath gives the base itself.
KeyPlace Below(const KeyPlace& place, const KeyPath& subPath) {
  KeyPlace below = place;
  below.path.insert(below.path.end(), subPath.begin(), subPath.end());
  return below;
}

// ---- the store ----

// Runs read on the key at place; ERROR_KEY_DELETED when it is gone.
LONG ReadKey(const KeyPlace& place, const std::function<LONG(const Key&)>& read) {
  // A handle stands for a root and a path, not for a node in the tree, so the key is looked up
  // again on each call. That is how a key deleted through another handle is noticed. `read` must
  // copy out what it needs instead of keeping pointers into the tree.
  return winbase::reg::ReadStore(place.root, [&](const Key& tree) -> LONG {
    const Key* key = FindKey(tree, place.path);
    return key ? read(*key) : static_cast<LONG>(ERROR_KEY_DELETED);
  });
}

// The writing counterpart of ReadKey. Lookup and change happen within one WriteStore call, and
// `change` must set its bool when it alters the key, since that is how the store learns of it.
LONG ChangeKey(const KeyPlace& place, const std::function<LONG(Key&, bool&)>& change) {
  return winbase::reg::WriteStore(place.root, [&](Key& tree, bool& changed) -> LONG {
    Key* key = FindKey(tree, place.path);
    return key ? change(*key, changed) : static_cast<LONG>(ERROR_KEY_DELETED);
  });
}

// Removes the key at path from tree; basePath is the key the caller's handle stands for.
LONG RemoveKey(Key& tree, const KeyPath& basePath, const KeyPath& path, bool withSubkeys, bool& changed) {
  // Checked first so that the two failures stay apart: a handle whose own key is gone gives
  // ERROR_KEY_DELETED, a missing key below it ERROR_FILE_NOT_FOUND.
  if (!FindKey(tree, basePath)) return ERROR_KEY_DELETED;
  // Erasing needs the parent, so the last component is split off. `path` must not be empty, or
  // end() - 1 and back() would be undefined; DeleteKey makes sure of that before it calls.
  Key* parent = FindKey(tree, KeyPath(path.begin(), path.end() - 1));
  Key* key = parent ? parent->FindSubkey(path.back()) : nullptr;
  if (!key) return ERROR_FILE_NOT_FOUND;
  if (!withSubkeys && !key->subkeys.empty()) return ERROR_ACCESS_DENIED;
  // The subkeys are stored under their folded names, so the name has to be folded for the erase
  // too. `key` points to nothing valid after this line.
  parent->subkeys.erase(FoldName(path.back()));
  changed = true;
  return ERROR_SUCCESS;
}

// Shared by RegDeleteKeyW and RegDeleteTreeW, which differ in `withSubkeys`: without it a key that
// still has subkeys is refused with ERROR_ACCESS_DENIED.
LONG DeleteKey(HKEY hKey, LPCWSTR subKey, bool withSubkeys) {
  OpenKey base;
  KeyPath subPath;
  if (LONG error = Resolve(hKey, 0, base); error != ERROR_SUCCESS) return error;
  if (LONG error = SplitKeyPath(subKey, subPath); error != ERROR_SUCCESS) return error;
  // An empty subKey, or one made of backslashes only, leaves the base path unchanged, so the key
  // to delete is then the one the handle itself stands for.
  KeyPlace place = Below(base.place, subPath);
  if (place.path.empty()) return ERROR_ACCESS_DENIED;  // a root is never deleted
  return winbase::reg::WriteStore(place.root, [&](Key& tree, bool& changed) {
    return RemoveKey(tree, base.place.path, place.path, withSubkeys, changed);
  });
}

// ---- data ----

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The data as readers get it: REG_SZ and REG_EXPAND_SZ text always ends with
// a terminator, whatever was stored.
std::vector<BYTE> ReadableData(DWORD type, std::vector<BYTE> data) {
  if (!IsTextType(type)) return data;
  constexpr std::size_t kChar = sizeof(wchar_t);
  // Rounds up to whole characters, filling with zero bytes: with a 4-byte wchar_t, 6 stored bytes
  // become (6 + 3) / 4 * 4 = 8.
  data.resize((data.size() + kChar - 1) / kChar * kChar, 0);
  wchar_t last = L'\0';
  if (!data.empty()) std::memcpy(&last, data.data() + data.size() - kChar, kChar);
  // Empty data gets a lone terminator, and text that already ends with one is left alone. With a
  // 4-byte wchar_t, "ab" stored without a terminator grows from 8 to 12 bytes.
  if (data.empty() || last != L'\0') data.insert(data.end(), kChar, 0);
  return data;
}

// Hands data out as the Reg*Value functions do: the type; then, with a size,
// the size needed and, with a buffer, the bytes (ERROR_MORE_DATA when they do
// not fit).
LONG GiveData(DWORD type, const std::vector<BYTE>& data, LPDWORD typeOut, void* buffer, LPDWORD size) {
  if (typeOut) *typeOut = type;
  if (!size) return ERROR_SUCCESS;
  // The room has to be saved before *size is overwritten with the size needed. That order lets a
  // caller pass no buffer, or one too small, and learn the size from the same call.
  DWORD room = *size;
  *size = static_cast<DWORD>(data.size());
  if (!buffer) return ERROR_SUCCESS;
  if (room < data.size()) return ERROR_MORE_DATA;
  // The data pointer of an empty vector may be null, which memcpy does not accept even for zero
  // bytes.
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return ERROR_SUCCESS;
}

// Copies a name with its terminator; *chars is the room in characters and
// becomes the name's length, or the room needed (ERROR_MORE_DATA).
LONG GiveName(const std::wstring& name, LPWSTR buffer, LPDWORD chars) {
  // Equal is already too small, because the terminator needs a place. For "Run", room for 3 fails
  // and reports 4, while room for 4 succeeds and reports the length 3.
  if (*chars <= name.size()) {
    *chars = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = L'\0';
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// The value name of the key hKey\subPath, as readers get it.
LONG QueryValue(HKEY hKey, const KeyPath& subPath, const std::wstring& name, REGSAM needed, DWORD& type,
                std::vector<BYTE>& data) {
  OpenKey base;
  if (LONG error = Resolve(hKey, needed, base); error != ERROR_SUCCESS) return error;
  // The subkey and its value are found within one ReadStore call, and type and data are copied out
  // there. A missing subkey and a missing value give the same ERROR_FILE_NOT_FOUND; `type` and
  // `data` are left untouched on failure.
  return ReadKey(base.place, [&](const Key& key) -> LONG {
    const Key* target = FindKey(key, subPath);
    const Value* value = target ? target->FindValue(name) : nullptr;
    if (!value) return ERROR_FILE_NOT_FOUND;
    type = value->type;
    data = ReadableData(value->type, value->data);
    return ERROR_SUCCESS;
  });
}

// Whether RegGetValueW's flags allow a value of this type and size.
LONG CheckAllowedType(DWORD flags, DWORD type, std::size_t size) {
  static constexpr std::pair<DWORD, DWORD> kTypeFlags[] = {
      {REG_NONE, RRF_RT_REG_NONE},     {REG_SZ, RRF_RT_REG_SZ},       {REG_EXPAND_SZ, RRF_RT_REG_EXPAND_SZ},
      {REG_BINARY, RRF_RT_REG_BINARY}, {REG_DWORD, RRF_RT_REG_DWORD}, {REG_MULTI_SZ, RRF_RT_REG_MULTI_SZ},
      {REG_QWORD, RRF_RT_REG_QWORD}};
  DWORD allowed = flags & RRF_RT_ANY;
  // Must come before the table search: with all type flags set, a value whose type is not in the
  // table is allowed too, while any narrower set refuses it.
  if (allowed == RRF_RT_ANY) return ERROR_SUCCESS;
  auto it = std::find_if(std::begin(kTypeFlags), std::end(kTypeFlags), [&](auto& tf) { return tf.first == type; });
  if (it == std::end(kTypeFlags) || (allowed & it->second) == 0) return ERROR_UNSUPPORTED_TYPE;
  // RRF_RT_DWORD and RRF_RT_QWORD take binary data of their number's size only.
  if (type == REG_BINARY && (allowed & (RRF_RT_REG_DWORD | RRF_RT_REG_QWORD)) != 0) {
    // With the binary and DWORD flags both given, 4 bytes of binary data pass and 5 bytes give
    // ERROR_DATATYPE_MISMATCH. With the binary flag alone this check is skipped and any size
    // passes.
    bool fits = ((allowed & RRF_RT_REG_DWORD) && size == sizeof(DWORD)) ||
                ((allowed & RRF_RT_REG_QWORD) && size == sizeof(ULONGLONG));
    if (!fits) return ERROR_DATATYPE_MISMATCH;
  }
  return ERROR_SUCCESS;
}

// ---- narrow text ----

std::wstring WideFromBytes(const std::vector<BYTE>& data) {
  // The division drops trailing bytes that do not fill a character. This can happen for
  // REG_MULTI_SZ, which ReadableData does not pad. The bytes are copied with memcpy because a byte
  // buffer need not be aligned for wchar_t.
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  return text;
}

// Kept apart from IsTextType because REG_MULTI_SZ is converted between narrow and wide like other
// text, but gets no terminator added by ReadableData.
bool IsAnyTextType(DWORD type) { return IsTextType(type) || type == REG_MULTI_SZ; }

// Narrow strings are UTF-8: text data is converted, terminators included.
std::vector<BYTE> NarrowData(DWORD type, const std::vector<BYTE>& data) {
  if (!IsAnyTextType(type)) return data;
  std::string text = winbase::ToNarrow(WideFromBytes(data));
  return std::vector<BYTE>(text.begin(), text.end());
}

// The reverse of NarrowData. The length comes from `size`, not from a terminator, so the zeros
// between the strings of a REG_MULTI_SZ do not end the text.
std::vector<BYTE> WideData(DWORD type, const BYTE* data, DWORD size) {
  if (!IsAnyTextType(type)) return std::vector<BYTE>(data, data + size);
  std::wstring text = winbase::ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<BYTE> wide(text.size() * sizeof(wchar_t));
  std::memcpy(wide.data(), text.data(), wide.size());
  return wide;
}

// Keeps a null argument null.
struct WideArgument {
  explicit WideArgument(LPCSTR narrow) : isNull(narrow == nullptr), text(narrow ? winbase::ToWide(narrow) : L"") {}
  // The pointer refers to `text`, so the WideArgument must outlive the call that uses it. A
  // temporary inside the call's argument list lives long enough.
  LPCWSTR get() const { return isNull ? nullptr : text.c_str(); }

  bool isNull;
  std::wstring text;
};

}  // namespace

// Tries to find the key by reading first and turns to the store's write path only when it is
// missing. On failure *result stays null, except that a null `result` is refused outright.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  KeyPath subPath;
  if (LONG error = Resolve(hKey, 0, base); error != ERROR_SUCCESS) return error;
  if (LONG error = SplitKeyPath(subKey, subPath); error != ERROR_SUCCESS) return error;

  // Opening an existing key writes nothing, so it works on a store that cannot be written.
  bool created = false;
  LONG error = ReadKey(
      base.place, [&](const Key& key) -> LONG { return FindKey(key, subPath) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
  if (error == ERROR_FILE_NOT_FOUND) {
    // The right to create is needed only when something is missing, so a handle without it can
    // still open an existing key through this function.
    if ((base.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    error = ChangeKey(base.place, [&](Key& key, bool& changed) -> LONG {
      Key* at = &key;
      for (const std::wstring& name : subPath) {
        // Tested before AddSubkey, after which the name would exist in any case. The whole path is
        // walked again because another thread may have created the key since the read above. If
        // just the last of three components is missing, the first two steps leave `changed` alone
        // and the third sets it.
        changed = changed || !at->FindSubkey(name);
        at = &at->AddSubkey(name);
      }
      created = changed;
      return ERROR_SUCCESS;
    });
  }
  if (error != ERROR_SUCCESS) return error;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = winbase::reg::AddOpenKey({Below(base.place, subPath), access});
  return ERROR_SUCCESS;
}

// The key has to exist when it is opened. `access` is stored with the new handle, and Resolve
// compares it with what each later call needs.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey base;
  KeyPath subPath;
  if (LONG error = Resolve(hKey, 0, base); error != ERROR_SUCCESS) return error;
  if (LONG error = SplitKeyPath(subKey, subPath); error != ERROR_SUCCESS) return error;
  LONG error = ReadKey(
      base.place, [&](const Key& key) -> LONG { return FindKey(key, subPath) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
  if (error != ERROR_SUCCESS) return error;
  *result = winbase::reg::AddOpenKey({Below(base.place, subPath), access});
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) { return winbase::reg::CloseOpenKey(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

LONG RegQueryValueExW(HKEY hKey, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  // A buffer without a size is refused because its room would be unknown. A size without a buffer
  // is a valid way to ask how much room is needed.
  if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  std::wstring name;
  DWORD valueType = REG_NONE;
  std::vector<BYTE> bytes;
  if (LONG error = GetValueName(valueName, name); error != ERROR_SUCCESS) return error;
  if (LONG error = QueryValue(hKey, {}, name, KEY_QUERY_VALUE, valueType, bytes); error != ERROR_SUCCESS) return error;
  return GiveData(valueType, bytes, type, data, dataSize);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (!data && dataSize != 0) return ERROR_INVALID_PARAMETER;
  std::wstring name;
  OpenKey key;
  if (LONG error = GetValueName(valueName, name); error != ERROR_SUCCESS) return error;
  if (LONG error = Resolve(hKey, KEY_SET_VALUE, key); error != ERROR_SUCCESS) return error;
  // The bytes are stored as given, even text without a terminator; ReadableData completes such
  // text when it is read. Null data with size 0 gives an empty value.
  std::vector<BYTE> bytes(data, data + dataSize);
  return ChangeKey(key.place, [&](Key& target, bool& changed) -> LONG {
    Value* value = target.FindValue(name);
    if (!value) {
      // New values go to the end, so the indexes RegEnumValueW uses for the existing ones do not
      // move.
      target.values.push_back(Value{name, type, bytes});
      changed = true;
    } else if (value->type != type || value->data != bytes) {
      // Only type and data are replaced; the value keeps its place and the name it was first
      // stored with. Setting identical content skips this branch and does not set `changed`.
      value->type = type;
      value->data = bytes;
      changed = true;
    }
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR valueName) {
  std::wstring name;
  OpenKey key;
  if (LONG error = GetValueName(valueName, name); error != ERROR_SUCCESS) return error;
  if (LONG error = Resolve(hKey, KEY_SET_VALUE, key); error != ERROR_SUCCESS) return error;
  return ChangeKey(key.place, [&](Key& target, bool& changed) -> LONG {
    Value* value = target.FindValue(name);
    if (!value) return ERROR_FILE_NOT_FOUND;
    // FindValue returns a pointer into the vector, so subtracting data() gives the index to erase.
    // Later values move down by one, so a caller that deletes while enumerating should not advance
    // its index after a deletion.
    target.values.erase(target.values.begin() + (value - target.values.data()));
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR subKey) {
  // Null is refused, while an empty string goes on to DeleteKey and names the key of the handle
  // itself.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return DeleteKey(hKey, subKey, false);
}

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR subKey) {
  if (subKey) return DeleteKey(hKey, subKey, true);
  OpenKey key;
  if (LONG error = Resolve(hKey, 0, key); error != ERROR_SUCCESS) return error;
  // With a null subKey the key is emptied but stays, and so does its handle's use. An empty string
  // takes the DeleteKey path above instead and removes the key as well.
  return ChangeKey(key.place, [](Key& target, bool& changed) -> LONG {
    // Has to be worked out before the clears; emptying a key that is already empty counts as no
    // change.
    changed = !target.values.empty() || !target.subkeys.empty();
    target.values.clear();
    target.subkeys.clear();
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR keyClass, LPDWORD classChars,
                   PFILETIME lastWriteTime) {
  if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
  OpenKey key;
  if (LONG error = Resolve(hKey, KEY_ENUMERATE_SUB_KEYS, key); error != ERROR_SUCCESS) return error;
  // Classes and write times are answered as empty and zero. This happens before the key is read,
  // so these outputs are set even when the call ends with ERROR_NO_MORE_ITEMS.
  if (classChars) {
    if (keyClass && *classChars != 0) keyClass[0] = L'\0';
    *classChars = 0;
  }
  if (lastWriteTime) *lastWriteTime = FILETIME{};
  return ReadKey(key.place, [&](const Key& target) -> LONG {
    if (index >= target.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    // The index is a position in the subkey container, reached step by step, so adding or removing
    // subkeys between calls can shift it. The name given out is the one stored in the key, not the
    // folded one it is filed under.
    return GiveName(std::next(target.subkeys.begin(), index)->second->name, name, nameChars);
  });
}

LONG RegEnumValueW(HKEY hKey, DWORD index, LPWSTR valueName, LPDWORD valueNameChars, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize) {
  if (!valueName || !valueNameChars || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  OpenKey key;
  if (LONG error = Resolve(hKey, KEY_QUERY_VALUE, key); error != ERROR_SUCCESS) return error;
  return ReadKey(key.place, [&](const Key& target) -> LONG {
    if (index >= target.values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& value = target.values[index];
    // The name goes first: if it does not fit, type and data size are not written. If only the
    // data does not fit, the name has already been delivered and *valueNameChars holds its length,
    // so a caller must restore the room before trying again.
    if (LONG error = GiveName(value.name, valueName, valueNameChars); error != ERROR_SUCCESS) return error;
    return GiveData(value.type, ReadableData(value.type, value.data), type, data, dataSize);
  });
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR keyClass, LPDWORD classChars, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyChars,
                      LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars, LPDWORD maxValueSize,
                      LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
  OpenKey key;
  if (LONG error = Resolve(hKey, KEY_QUERY_VALUE, key); error != ERROR_SUCCESS) return error;
  auto set = [](LPDWORD out, std::size_t v) {
    if (out) *out = static_cast<DWORD>(v);
  };
  if (keyClass && classChars && *classChars != 0) keyClass[0] = L'\0';
  set(classChars, 0);
  set(maxClassChars, 0);
  set(securityDescriptorSize, 0);
  if (lastWriteTime) *lastWriteTime = FILETIME{};
  return ReadKey(key.place, [&](const Key& target) -> LONG {
    std::size_t longestKey = 0, longestName = 0, largestData = 0;
    for (const auto& entry : target.subkeys) longestKey = std::max(longestKey, entry.second->name.size());
    for (const Value& value : target.values) {
      longestName = std::max(longestName, value.name.size());
      // Measured on the data as readers get it, so a buffer of this size also has room for a
      // terminator that ReadableData adds. The name lengths above leave the terminator out, and
      // callers must add one character.
      largestData = std::max(largestData, ReadableData(value.type, value.data).size());
    }
    set(subKeys, target.subkeys.size());
    set(maxSubKeyChars, longestKey);
    set(values, target.values.size());
    set(maxValueNameChars, longestName);
    set(maxValueSize, largestData);
    return ERROR_SUCCESS;
  });
}

LONG RegGetValueW(HKEY hKey, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                  LPDWORD dataSize) {
  // At least one type flag is required, since without any no value could be accepted.
  if ((flags & RRF_RT_ANY) == 0 || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  KeyPath subPath;
  std::wstring name;
  DWORD valueType = REG_NONE;
  std::vector<BYTE> bytes;
  if (LONG error = SplitKeyPath(subKey, subPath); error != ERROR_SUCCESS) return error;
  if (LONG error = GetValueName(valueName, name); error != ERROR_SUCCESS) return error;
  // A sub key is opened for querying on its own; hKey itself must allow it.
  REGSAM needed = subKey ? 0 : KEY_QUERY_VALUE;
  if (LONG error = QueryValue(hKey, subPath, name, needed, valueType, bytes); error != ERROR_SUCCESS) return error;
  // Checked before GiveData, so a value of a refused type leaves the caller's type, size and
  // buffer untouched. The size tested is the one after ReadableData.
  if (LONG error = CheckAllowedType(flags, valueType, bytes.size()); error != ERROR_SUCCESS) return error;
  return GiveData(valueType, bytes, type, data, dataSize);
}

LONG RegOverridePredefKey(HKEY hKey, HKEY newKey) {
  if (!winbase::reg::IsPredefinedKey(hKey)) return ERROR_INVALID_HANDLE;
  if (!newKey) {
    // A null newKey removes the override, so the predefined key stands for its own place again.
    winbase::reg::OverridePredefinedKey(hKey, std::nullopt);
    return ERROR_SUCCESS;
  }
  std::optional<OpenKey> target = winbase::reg::ResolveKey(newKey);
  if (!target) return ERROR_INVALID_HANDLE;
  // Only the place newKey stands for is passed on, not the rights it was opened with.
  winbase::reg::OverridePredefinedKey(hKey, target->place);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  WideArgument wideSubKey(subKey);
  return RegCreateKeyExW(hKey, wideSubKey.get(), reserved, nullptr, options, access, security, result, disposition);
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  WideArgument wideSubKey(subKey);
  return RegOpenKeyExW(hKey, wideSubKey.get(), options, access, result);
}

// Does not go through RegQueryValueExW because the room and the size needed must count the
// converted bytes: "ab" with its terminator is 12 bytes with a 4-byte wchar_t but 3 as UTF-8.
LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  std::wstring name;
  DWORD valueType = REG_NONE;
  std::vector<BYTE> bytes;
  if (LONG error = GetValueName(WideArgument(valueName).get(), name); error != ERROR_SUCCESS) return error;
  if (LONG error = QueryValue(hKey, {}, name, KEY_QUERY_VALUE, valueType, bytes); error != ERROR_SUCCESS) return error;
  return GiveData(valueType, NarrowData(valueType, bytes), type, data, dataSize);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
  // Has to come before WideData, which reads dataSize bytes from `data`.
  if (!data && dataSize != 0) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> wide = WideData(type, data, dataSize);
  // The size passed on is that of the converted data, not dataSize: "ab" with its terminator comes
  // in as 3 bytes and is stored as 12 with a 4-byte wchar_t.
  return RegSetValueExW(hKey, WideArgument(valueName).get(), reserved, type, wide.data(),
                        static_cast<DWORD>(wide.size()));
}
