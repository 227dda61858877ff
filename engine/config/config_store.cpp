/*
 * Keeps the configuration pairs in an ordered map and answers text and number lookups from it and
 * from the registry. The two lookups rank their sources in opposite order: Text goes to the
 * registry only when the stored text is empty, while Number lets a registry value replace the
 * stored one. Both fetch the stored text through Lookup, which gives up its hold on the lock
 * before the registry is read.
 */
#include "engine/config/config_store.h"

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "engine/config/config_values.h"

namespace engine {
namespace {

constexpr DWORD kRegistryTextBytes = 1000;  // at most 499 characters and the terminator

// The comparison is exact and case-sensitive. SetConfig and LookUpConfig compare with "Auth"
// themselves, so another secret key has to be added there too.
bool IsSecretKey(const std::wstring& key) { return key == L"Auth"; }

// The registry string of the key: the current user's, else the machine's.
// A secret is read without the registry reader's log line, which shows the value.
std::wstring RegistryText(const std::wstring& key) {
  if (IsSecretKey(key)) return EngineRegistryTextUnlogged(key);
  wchar_t buffer[kRegistryTextBytes / sizeof(wchar_t)] = {};
  return getRegistryKey(kEngineRegistryKey, key.c_str(), buffer, kRegistryTextBytes, nullptr) == 0 ? buffer : L"";
}

}  // namespace

std::wstring EngineRegistryTextUnlogged(const std::wstring& name) {
  wchar_t buffer[kRegistryTextBytes / sizeof(wchar_t)] = {};
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // One character less than the buffer is offered, so the last element stays zero and ends the
    // text even if the registry data has no terminator.
    if (getRegistryValue(root, kEngineRegistryKey, name.c_str(), buffer, kRegistryTextBytes - sizeof(wchar_t)) == 0) {
      return buffer;
    }
  }
  return {};
}

void ConfigStore::Store(const std::wstring& key, const std::wstring& value) {
  COwnedLockGuard guard(lock_);
  map_[key] = value;
}

void ConfigStore::Clear() {
  COwnedLockGuard guard(lock_);
  map_.clear();
}

std::vector<std::pair<std::wstring, std::wstring>> ConfigStore::Entries() const {
  COwnedLockGuard guard(lock_);
  // The result is a copy, so LogConfigDump can loop over it while its own lookups enter keys into
  // the map.
  return {map_.begin(), map_.end()};
}

std::wstring ConfigStore::Lookup(const std::wstring& key) {
  COwnedLockGuard guard(lock_);
  // The index operator inserts a missing key, so even a lookup writes to the map and needs the
  // lock.
  return map_[key];
}

std::wstring ConfigStore::Text(const wchar_t* key) {
  if (!key) {
    orvaDbgLog(TRACE, 2, L"InternalConfig error-no key ");
    return {};
  }
  const std::wstring name(key);
  // A key of 1000 characters passes. A longer one is turned away before Lookup could enter it.
  if (name.size() > kMaxConfigKeyLength) {
    orvaDbgLog(TRACE, 2, L"InternalConfig error- key too long");
    return {};
  }
  orvaDbgLog(TRACE, 7, L"InternalConfig 1: %s ", key);
  const std::wstring stored = Lookup(name);
  if (!stored.empty()) {
    orvaDbgLog(TRACE, 5, L"InternalConfig return 1: %s %s", key, LoggedConfigValue(name, stored).c_str());
    return stored;
  }
  const std::wstring registry = RegistryText(name);
  if (!registry.empty()) {
    orvaDbgLog(TRACE, 5, L"InternalConfig return 2: %s %s ", key, LoggedConfigValue(name, registry).c_str());
    return registry;
  }
  orvaDbgLog(TRACE, 7, L"InternalConfig reg empty");
  return {};
}

int ConfigStore::Number(const wchar_t* key, int defaultValue) {
  int result = defaultValue;
  const std::wstring stored = Lookup(key ? key : L"");
  // The default survives only when nothing is stored: "xyz" gives 0, not the default.
  if (!stored.empty()) result = ReadConfigNumber(stored);
  result = getRegistryKey(kEngineRegistryKey, key, result);
  orvaDbgLog(TRACE, 2, L"InternalConfig: %s %d", key, result);
  return result;
}

std::wstring MaskCredentials(const std::wstring& credentials) {
  const std::size_t colon = credentials.find(L':');
  // The first colon splits the text, so "a:b:c" becomes "a:****". Without one, any part could be
  // the password and all of it is hidden.
  if (colon == std::wstring::npos) return credentials.empty() ? credentials : L"****";
  return credentials.substr(0, colon) + L":****";
}

std::wstring LoggedConfigValue(const std::wstring& key, const std::wstring& value) {
  return IsSecretKey(key) ? MaskCredentials(value) : value;
}

}  // namespace engine
