/*
 * Reads and writes typed registry values on top of a few local helpers. The typed reads go through
 * FindValue, which tries the current user's key and then the machine's, and lets a predicate from
 * the caller decide whether a value found there will do. The data comes back as raw bytes with its
 * type, and each reader checks type and size before turning them into a number, a text or a
 * VARIANT. Most writes go through WriteValue, which creates the key when it is missing. The
 * history list is built from the same public calls, one numbered value for each entry plus a
 * count.
 */
#include "common/registry_settings.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "common/debuglog.h"
#include "winbase/format.h"

namespace {

// The most bytes a number or structured value may have; a longer one fails the query and counts as
// not found.
constexpr DWORD kNumberValueBytes = 512;
constexpr DWORD kStructBytes = 16;
constexpr std::size_t kHistoryEntryChars = MAX_PATH;
const wchar_t* const kHistoryCount = L"HistoryCount";

// An open registry key, closed when it goes out of scope.
class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (key_) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  bool Open(HKEY root, const wchar_t* subKey, REGSAM access) {
    return RegOpenKeyExW(root, subKey, 0, access, &key_) == ERROR_SUCCESS;
  }
  bool Create(HKEY root, const wchar_t* subKey, REGSAM access) {
    return RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key_, nullptr) ==
           ERROR_SUCCESS;
  }
  HKEY Get() const { return key_; }

 private:
  // Null until an open or create succeeds, so the destructor closes only a key that was really
  // opened. Open or create once per object: a second call would overwrite the handle without
  // closing the first.
  HKEY key_ = nullptr;
};

struct FoundValue {
  HKEY root;
  DWORD type;
  std::vector<BYTE> data;
};

// The value under one root when it exists and fits into `maxBytes`.
std::optional<FoundValue> ReadValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName, DWORD maxBytes) {
  OpenKey key;
  if (!key.Open(root, subKey, KEY_READ)) return std::nullopt;
  FoundValue found{root, REG_NONE, std::vector<BYTE>(maxBytes)};
  // Goes in as the room available and comes back as the bytes stored, to which the data is then
  // cut, so later size checks see the real length.
  DWORD size = maxBytes;
  if (RegQueryValueExW(key.Get(), valueName, nullptr, &found.type, found.data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  found.data.resize(size);
  return found;
}

// The value under the current user's key, else under the machine's.
template <typename Usable>
std::optional<FoundValue> FindValue(const wchar_t* subKey, const wchar_t* valueName, DWORD maxBytes, Usable usable) {
  // A value the predicate turns down does not end the search: a user's value of the wrong kind
  // still lets the machine's one be found.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    std::optional<FoundValue> found = ReadValue(root, subKey, valueName, maxBytes);
    if (found && usable(*found)) return found;
  }
  return std::nullopt;
}

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// String data as text: up to its first terminator, never beyond the data.
std::wstring TextOf(const std::vector<BYTE>& data) {
  // The division drops an odd byte at the end. Stored strings may lack a terminator, but the
  // wstring adds its own, so the wcslen below stops within the text.
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  return text.substr(0, std::wcslen(text.c_str()));
}

// Leading blanks, an optional sign, then decimal digits up to the first other
// character; saturates at the limits of int.
int DecimalNumber(const std::wstring& text) {
  std::size_t pos = 0;
  while (pos < text.size() && std::iswspace(text[pos])) ++pos;
  const bool negative = pos < text.size() && text[pos] == L'-';
  if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+')) ++pos;
  long long magnitude = 0;
  for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
    // Capped at one above INT_MAX, so that INT_MIN can still be reached and the product cannot
    // overflow however many digits follow. "-2147483648" gives magnitude 2147483648 and, negated,
    // exactly INT_MIN; "2147483648" has the same magnitude and is clamped to 2147483647.
    magnitude = std::min(magnitude * 10 + (text[pos] - L'0'), static_cast<long long>(INT_MAX) + 1);
  }
  const long long value = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Needs at least four bytes of data; both callers check for exactly that size first.
DWORD DwordOf(const std::vector<BYTE>& data) {
  DWORD value;
  std::memcpy(&value, data.data(), sizeof value);
  return value;
}

// Counts the terminator, which belongs to the stored data of a REG_SZ.
DWORD TextBytes(const wchar_t* text) { return static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)); }

bool WriteValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName, DWORD type, const void* data,
                DWORD bytes) {
  OpenKey key;
  return key.Create(root, subKey, KEY_ALL_ACCESS) &&
         RegSetValueExW(key.Get(), valueName, 0, type, static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
}

// VARIANT types whose whole value lies in the VARIANT's first 16 bytes.
bool IsByValueType(VARTYPE type) {
  // Other types, such as strings, arrays and interfaces, hold pointers that would mean nothing
  // once read back from the registry.
  switch (type) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_I8:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_INT: case VT_UINT:
    case VT_R4: case VT_R8: case VT_BOOL: case VT_ERROR:
      return true;
    default:
      return false;
  }
}

// The type is the first member of a VARIANT, so it lies at the start of the stored bytes. The
// caller checks the size before calling this.
VARTYPE StoredVartype(const std::vector<BYTE>& data) {
  VARTYPE type;
  std::memcpy(&type, data.data(), sizeof type);
  return type;
}

bool IsStoredStruct(const FoundValue& found) {
  // A string counts as found, although it sets nothing: one under the user's key ends the search
  // and hides a structured value under the machine's.
  if (IsString(found.type)) return true;
  if (found.type == REG_DWORD) return found.data.size() == sizeof(DWORD);
  return found.type == REG_BINARY && found.data.size() == kStructBytes && IsByValueType(StoredVartype(found.data));
}

// Accepts whatever is found first, so for numbers a user's value of an unusable type hides the
// machine's and the caller gets the default.
bool AnyType(const FoundValue&) { return true; }

}  // namespace

int getRegistryKey(const wchar_t* subKey, const wchar_t* valueName, int defaultValue) {
  std::optional<FoundValue> found = FindValue(subKey, valueName, kNumberValueBytes, AnyType);
  // Only REG_SZ is parsed. A REG_EXPAND_SZ, or a REG_DWORD whose data is not four bytes, falls
  // through to the default.
  if (found && found->type == REG_SZ) return DecimalNumber(TextOf(found->data));
  int result = defaultValue;
  if (found && found->type == REG_DWORD && found->data.size() == sizeof(DWORD)) {
    result = static_cast<int>(DwordOf(found->data));
  }
  orvaDbgLog(TRACE, 5, L"getRegistryKey %s %s returns %d (default %d)", subKey, valueName, result, defaultValue);
  return result;
}

int getRegistryKey(const wchar_t* subKey, const wchar_t* valueName, wchar_t* buffer, DWORD bufferBytes, HKEY* root) {
  if (!subKey) subKey = kDefaultSettingsKey;
  if (root) *root = nullptr;
  // Whole characters only, so an odd byte at the end of the buffer is not used. Without a buffer,
  // or with one smaller than a character, nothing is looked up and the answer is -1.
  const std::size_t capacity = buffer ? bufferBytes / sizeof(wchar_t) : 0;
  std::optional<FoundValue> found;
  if (capacity > 0) {
    found = FindValue(subKey, valueName, static_cast<DWORD>(capacity * sizeof(wchar_t)),
                      [](const FoundValue& value) { return IsString(value.type); });
  }
  if (found) {
    const std::wstring text = TextOf(found->data);
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    if (root) *root = found->root;
  }
  // The caller's text is shown only as far as the buffer reaches.
  const std::wstring shown(buffer ? buffer : L"", buffer ? wcsnlen(buffer, capacity) : 0);
  orvaDbgLog(TRACE, 5, L"getRegistryKey %s %s returns %d %s", subKey, valueName, static_cast<int>(shown.size()),
             shown.c_str());
  return found ? 0 : -1;
}

DWORD setRegistryDword(const wchar_t* subKey, const wchar_t* valueName, DWORD value) {
  WriteValue(HKEY_CURRENT_USER, subKey, valueName, REG_DWORD, &value, sizeof value);
  return value;
}

int setRegistryString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text) {
  if (!text) return -1;
  return WriteValue(root, subKey, valueName, REG_SZ, text, TextBytes(text)) ? 0 : -1;
}

int setRegistryString(const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text) {
  return setRegistryString(HKEY_CURRENT_USER, subKey, valueName, text);
}

int getRegistryStruct(const wchar_t* subKey, const wchar_t* valueName, VARIANT* value) {
  if (!value) return -1;
  if (!subKey) subKey = kDefaultSettingsKey;
  std::optional<FoundValue> found = FindValue(subKey, valueName, kNumberValueBytes, IsStoredStruct);
  if (!found) return -1;
  if (found->type == REG_DWORD) {
    value->vt = VT_I4;
    value->lVal = static_cast<LONG>(DwordOf(found->data));
  } else if (found->type == REG_BINARY) {
    // The stored bytes include the type, so it returns together with the value. The old content is
    // overwritten without being cleared, so the caller must not pass a VARIANT that still owns
    // something.
    std::memcpy(value, found->data.data(), kStructBytes);
  }
  return 0;
}

int setRegistryStruct(const wchar_t* subKey, const wchar_t* valueName, const VARIANT* value) {
  if (!value || !IsByValueType(value->vt)) return -1;
  return WriteValue(HKEY_CURRENT_USER, subKey, valueName, REG_BINARY, value, kStructBytes) ? 0 : -1;
}

int registryKeyExists(const wchar_t* subKey) {
  if (!subKey) subKey = kDefaultSettingsKey;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    OpenKey key;
    if (key.Open(root, subKey, KEY_READ)) return 1;
  }
  return -1;
}

int getRegistryValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName, void* buffer, DWORD bufferBytes) {
  OpenKey key;
  if (!key.Open(root ? root : HKEY_CURRENT_USER, subKey, KEY_READ)) return -1;
  DWORD size = bufferBytes;
  // Neither the type nor the size read is handed back, so the caller must know what layout to
  // expect in the buffer.
  return RegQueryValueExW(key.Get(), valueName, nullptr, nullptr, static_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS
             ? 0
             : -1;
}

int setClassesRootValue(const wchar_t* keyPath, const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text) {
  if (!keyPath) return 0;
  std::wstring path = keyPath;
  // For example, "A" and "B" give the key "A\B"; missing keys along the path are created too.
  if (subKey) path += std::wstring(L"\\") + subKey;
  OpenKey key;
  if (!key.Create(HKEY_CLASSES_ROOT, path.c_str(), KEY_ALL_ACCESS)) return 0;
  // Without a text the key itself was the goal, and it exists by now.
  if (!text) return 1;
  return RegSetValueExW(key.Get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), TextBytes(text)) ==
                 ERROR_SUCCESS
             ? 1
             : 0;
}

int setClassesRootString(const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text) {
  return setRegistryString(HKEY_CLASSES_ROOT, subKey, valueName, text);
}

int addHistoryValue(const wchar_t* subKey, const wchar_t* text, int excludedCount, const wchar_t* const* excluded) {
  if (!text) return 0;
  // Null is allowed both for the array and for single entries in it.
  for (int i = 0; excluded && i < excludedCount; ++i) {
    if (excluded[i] && std::wcscmp(excluded[i], text) == 0) return 0;
  }
  // A full list takes nothing, so a damaged count never makes this read on and on.
  const int count = getRegistryKey(subKey, kHistoryCount, 0);
  if (count < 0 || count >= kMaxHistoryEntries) return 0;
  for (int i = 0; i < count; ++i) {
    wchar_t entry[kHistoryEntryChars] = L"";
    const std::wstring name = winbase::FormatW(L"Value_%d", i);
    if (getRegistryKey(subKey, name.c_str(), entry, sizeof entry, nullptr) == 0 && std::wcscmp(entry, text) == 0) {
      return 0;
    }
  }
  // The entry first, then the count: the count never names a missing entry.
  if (setRegistryString(subKey, winbase::FormatW(L"Value_%d", count).c_str(), text) == 0) {
    // With a count of 2, Value_0 and Value_1 are compared, the text becomes Value_2 and the count
    // 3. If this last write fails, the count stays 2 and the next new text takes the place of
    // Value_2.
    setRegistryDword(subKey, kHistoryCount, static_cast<DWORD>(count + 1));
  }
  return 0;
}
