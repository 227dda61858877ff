// Open registry keys: what an HKEY value stands for.
//
// An open key is a place in the store (a root and a key path) with the access
// it was opened with; an HKEY is a number from a table of them, so a closed or
// made-up HKEY is recognised. The predefined keys stand for their roots, or for
// the place RegOverridePredefKey gave them, with every right.
//
// Threads: any thread may call in; one mutex guards the table and the
// overrides and is never held while the store is used.
#pragma once

#include <optional>

#include "winbase/registry.h"
#include "winbase/registry_store.h"

namespace winbase::reg {

struct KeyPlace {
  Root root = Root::CurrentUser;
  KeyPath path;
};

struct OpenKey {
  KeyPlace place;
  REGSAM access = 0;
};

// The key an HKEY stands for, or nothing for an HKEY that is not open.
std::optional<OpenKey> ResolveKey(HKEY key);
HKEY AddOpenKey(OpenKey key);
// False when the HKEY was not open. Predefined keys stay open.
bool CloseOpenKey(HKEY key);

bool IsPredefinedKey(HKEY key);
// Makes a predefined key stand for place; nothing restores its root.
void OverridePredefinedKey(HKEY key, std::optional<KeyPlace> place);

}  // namespace winbase::reg
