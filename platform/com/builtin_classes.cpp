// The table of built-in classes. Libraries add to it from their load-time
// code on whatever thread loads them, and lookups come from any thread: one
// mutex guards it, never held while a class object is made.
#include "com/builtin_classes.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace com {
namespace {

struct BuiltinTable {
  std::mutex lock;
  std::vector<ClassEntry> classes;
};

// Built on first use, so libraries may register from their constructors in any order.
BuiltinTable& Table() {
  static BuiltinTable table;
  return table;
}

std::optional<ClassEntry> FindBuiltinClass(REFCLSID clsid) {
  BuiltinTable& table = Table();
  std::lock_guard lock(table.lock);
  auto entry = std::find_if(table.classes.begin(), table.classes.end(),
                            [&](const ClassEntry& candidate) { return candidate.clsid == clsid; });
  if (entry == table.classes.end()) return {};
  return *entry;
}

}  // namespace

void RegisterBuiltinClasses(std::span<const ClassEntry> classes) {
  BuiltinTable& table = Table();
  std::lock_guard lock(table.lock);
  for (const ClassEntry& added : classes) {
    std::erase_if(table.classes, [&](const ClassEntry& known) { return known.clsid == added.clsid; });
    table.classes.push_back(added);
  }
}

void RemoveBuiltinClasses(std::span<const ClassEntry> classes) {
  BuiltinTable& table = Table();
  std::lock_guard lock(table.lock);
  for (const ClassEntry& removed : classes) {
    std::erase_if(table.classes, [&](const ClassEntry& known) { return known.clsid == removed.clsid; });
  }
}

HRESULT GetBuiltinClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  std::optional<ClassEntry> entry = FindBuiltinClass(clsid);
  if (!entry) return REGDB_E_CLASSNOTREG;
  return GetClassObject({&*entry, 1}, clsid, iid, object);
}

}  // namespace com
