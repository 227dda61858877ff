#include "winbase/registry_tree.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace winbase::reg {

namespace {

// Upper-casing as the registry does it, fixed for the whole process: the
// global locale may change at any time, and the folded names order maps.
wchar_t FoldChar(wchar_t ch) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (ch >= L'a' && ch <= L'z') return static_cast<wchar_t>(ch - L'a' + L'A');
  if (ch < 0x80 || unicode == static_cast<locale_t>(nullptr)) return ch;
  return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(ch), unicode));
}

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
  std::transform(folded.begin(), folded.end(), folded.begin(), FoldChar);
  return folded;
}

Value* Key::FindValue(std::wstring_view valueName) {
  return const_cast<Value*>(static_cast<const Key*>(this)->FindValue(valueName));
}

const Value* Key::FindValue(std::wstring_view valueName) const {
  std::wstring folded = FoldName(valueName);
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
