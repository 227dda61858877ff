/*
 * Looks up and creates keys and values by folded name, so that lookups ignore case while the
 * stored names keep theirs; a path is followed by one such subkey lookup per name.
 */
#include "winbase/registry_tree.h"

#include <algorithm>

#include "winbase/text.h"

namespace winbase::reg {

namespace {

// One body serves both FindKey overloads, K being Key or const Key. An empty path gives the root
// itself, and the first missing name ends the walk with null.
template <typename K>
auto FindKeyIn(K& root, const KeyPath& path) -> K* {
  K* key = &root;
  for (const std::wstring& name : path) {
    key = key->FindSubkey(name);
    if (!key) return nullptr;
  }
  return key;
}

}  // namespace

std::wstring FoldName(std::wstring_view name) {
  std::wstring folded(name);
  // Names are upper-cased as the registry does it.
  std::transform(folded.begin(), folded.end(), folded.begin(), ToUpperInvariant);
  return folded;
}

Value* Key::FindValue(std::wstring_view valueName) {
  return const_cast<Value*>(static_cast<const Key*>(this)->FindValue(valueName));
}

const Value* Key::FindValue(std::wstring_view valueName) const {
  std::wstring folded = FoldName(valueName);
  // Values keep the order they were set in, so this is a linear search that folds each stored
  // name.
  auto it = std::find_if(values.begin(), values.end(), [&](const Value& v) { return FoldName(v.name) == folded; });
  return it == values.end() ? nullptr : &*it;
}

Key* Key::FindSubkey(std::wstring_view keyName) {
  return const_cast<Key*>(static_cast<const Key*>(this)->FindSubkey(keyName));
}

const Key* Key::FindSubkey(std::wstring_view keyName) const {
  auto it = subkeys.find(FoldName(keyName));
  return it == subkeys.end() ? nullptr : it->second.get();
}

Key& Key::AddSubkey(std::wstring_view keyName) {
  // Indexing the map creates an empty slot for a new name; a key that exists is returned as it is,
  // keeping its first spelling.
  std::unique_ptr<Key>& slot = subkeys[FoldName(keyName)];
  if (!slot) {
    slot = std::make_unique<Key>();
    slot->name = keyName;
  }
  return *slot;
}

Key* FindKey(Key& root, const KeyPath& path) { return FindKeyIn(root, path); }
const Key* FindKey(const Key& root, const KeyPath& path) { return FindKeyIn(root, path); }

}  // namespace winbase::reg
