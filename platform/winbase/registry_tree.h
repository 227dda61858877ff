// The registry's data in memory: a tree of keys holding typed values.
// Names compare without regard to case (with Unicode case mapping that does
// not depend on the process's locale) and keep the case they were created with.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "winbase/types.h"

namespace winbase::reg {

// The form in which names compare: equal names have equal folded forms.
std::wstring FoldName(std::wstring_view name);

struct Value {
  std::wstring name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct Key {
  std::wstring name;
  std::vector<Value> values;                             // in the order they were first set
  std::map<std::wstring, std::unique_ptr<Key>> subkeys;  // by folded name, so in alphabetical order

  Value* FindValue(std::wstring_view valueName);
  const Value* FindValue(std::wstring_view valueName) const;
  Key* FindSubkey(std::wstring_view keyName);
  const Key* FindSubkey(std::wstring_view keyName) const;
  // The subkey of that name, created when missing.
  Key& AddSubkey(std::wstring_view keyName);
};

// Key names from a root down, without backslashes.
using KeyPath = std::vector<std::wstring>;

// The key at path below root, or null.
Key* FindKey(Key& root, const KeyPath& path);
const Key* FindKey(const Key& root, const KeyPath& path);

}  // namespace winbase::reg
