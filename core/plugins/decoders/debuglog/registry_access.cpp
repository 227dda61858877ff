// Registry settings of the earlier build: the current user's key first, then
// the local machine's, then the default; writes go to the current user.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/plugins/decoders/debuglog/debuglog.h"

namespace {

constexpr const char* kDefaultSubKey = "SOFTWARE\\orvantis";
// The buffers hold one byte more and start zeroed, so a string stored without a terminator still
// ends. A longer value fails the query and counts as not found.
constexpr DWORD kValueBytes = 512;

// The value under one root: its type and up to kValueBytes of data.
bool ReadValue(HKEY root, const char* subKey, const char* valueName, DWORD* type, BYTE* data, DWORD* size) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const bool found = RegQueryValueExA(key, valueName, nullptr, type, data, size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

}  // namespace

// A value found under the current user ends the search even if its type is unusable; the default
// is then returned.
int getRegistryKey(const char* subKey, const char* valueName, int defaultValue) {
  BYTE data[kValueBytes + 1] = {};
  DWORD type = REG_NONE;
  DWORD size = kValueBytes;
  bool found = ReadValue(HKEY_CURRENT_USER, subKey, valueName, &type, data, &size);
  if (!found) {
    // The failed query may have changed size, for instance to the length of a value that was too
    // long, so it is set again.
    size = kValueBytes;
    found = ReadValue(HKEY_LOCAL_MACHINE, subKey, valueName, &type, data, &size);
  }
  // Text goes through atoi: "12" gives 12, and text without a leading number gives 0, not the
  // default.
  if (found && type == REG_SZ) return std::atoi(reinterpret_cast<const char*>(data));
  int result = defaultValue;
  if (found && type == REG_DWORD && size == sizeof(DWORD)) {
    DWORD value = 0;
    std::memcpy(&value, data, sizeof value);
    result = static_cast<int>(value);
  }
  orvaDbgLog(TRACE, 5, "getRegistryKey %s %s returns %d (default %d)", subKey, valueName, result, defaultValue);
  return result;
}

// Returns 0 with the text in buffer, or -1 with buffer untouched. Unlike the integer form, a value
// of the wrong type or too long for the buffer moves the search on to the local machine. On
// success root tells which key supplied it.
int getRegistryKey(const char* subKey, const char* valueName, char* buffer, DWORD bufferBytes, HKEY* root) {
  if (!subKey) subKey = kDefaultSubKey;
  if (root) *root = nullptr;
  for (HKEY candidate : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    BYTE data[kValueBytes + 1] = {};
    DWORD type = REG_NONE;
    DWORD size = kValueBytes;
    if (!ReadValue(candidate, subKey, valueName, &type, data, &size) || type != REG_SZ) continue;
    const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    // The terminator must fit as well: "abc" needs bufferBytes of at least 4.
    if (!buffer || length + 1 > bufferBytes) continue;
    std::memcpy(buffer, data, length);
    buffer[length] = '\0';
    if (root) *root = candidate;
    orvaDbgLog(TRACE, 5, "getRegistryKey %s %s returns %d %s", subKey, valueName, static_cast<int>(length), buffer);
    return 0;
  }
  orvaDbgLog(TRACE, 5, "getRegistryKey %s %s returns %d %s", subKey, valueName, 0, "");
  return -1;
}

// Returns the value passed in, whether or not it was stored, so the result says nothing about
// success.
DWORD setRegistryDword(const char* subKey, const char* valueName, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  return value;
}
