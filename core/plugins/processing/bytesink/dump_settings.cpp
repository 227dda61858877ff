#include "core/plugins/processing/bytesink/dump_settings.h"

#include <memory>

DumpSettings LoadDumpSettings() {
  // Filled on the heap: GCC 12 takes the table's text branches, built for
  // every record, for writes past a record without texts on the stack.
  auto settings = std::make_unique<DumpSettings>();
  kDumpSettings.SetDefaults(settings.get());
  kDumpSettings.LoadRegistry(kDumpRegistryKey, settings.get());
  return *settings;
}
