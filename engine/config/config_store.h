// The configuration store: every key/value pair SetConfig received, in key
// order, and the two lookups over it (InternalConfig) with the engine's
// registry values taking the place of what a host set.
//
// Threads: the host's threads, the engine's worker threads and the remote
// control thread all look keys up. Locks: every access to the map takes the
// engine's configuration lock (a COwnedLock, so SetConfig, which holds it for
// its whole call, may look keys up); registry reads take no lock.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/owned_lock.h"

namespace engine {

// The engine's registry key: its values override configuration keys.
inline constexpr const wchar_t* kEngineRegistryKey = L"SOFTWARE\\orvantis\\castengine";
inline constexpr std::size_t kMaxConfigKeyLength = 1000;

class ConfigStore {
 public:
  explicit ConfigStore(COwnedLock& lock) : lock_(lock) {}

  // Stores the pair, replacing an earlier value of the key.
  void Store(const std::wstring& key, const std::wstring& value);
  // Forgets every pair (the settings reset).
  void Clear();
  // Every pair in key order.
  std::vector<std::pair<std::wstring, std::wstring>> Entries() const;

  // The text form: the stored text when not empty, else the registry string
  // of the same name, else empty. A lookup enters a missing key with an empty text.
  std::wstring Text(const wchar_t* key);
  // The number form: the registry value of the same name when there is one,
  // else the stored text by the number rule, else `defaultValue`.
  int Number(const wchar_t* key, int defaultValue);

 private:
  // The stored text of the key (entered empty when missing), under the lock.
  std::wstring Lookup(const std::wstring& key);

  COwnedLock& lock_;
  std::map<std::wstring, std::wstring> map_;
};

// The engine key's registry string of that name (the current user's, else
// the machine's; at most 499 characters), read without the registry reader's
// log line, which shows the value: for values that may hold credentials.
std::wstring EngineRegistryTextUnlogged(const std::wstring& name);

// A credentials text ("user:password") as logs and GetConfig show it: the
// user name, and "****" in place of the password (the whole text without a ':').
std::wstring MaskCredentials(const std::wstring& credentials);

// What a log line shows of a configuration value: the value, or for "Auth"
// the masked credentials.
std::wstring LoggedConfigValue(const std::wstring& key, const std::wstring& value);

}  // namespace engine
