/*
 * Looks a property name up in one module table after another and returns the first match, so a
 * name held by two tables resolves to the one listed earlier in kModuleTables.
 */
#include "property_tables.h"

#include <span>

#include "core/plugins/isowriter/filter/mp4_properties.h"
#include "core/plugins/rtmppush/filter/rtmp_properties.h"
#include "core/plugins/tspush/filter/ts_properties.h"

namespace graphrun {
namespace {

const std::span<const CodecProperty> kModuleTables[] = {
    kTsWriterProperties,
    kMP4WriterProperties,
    kRTMPWriterProperties,
};

}  // namespace

const CodecProperty* FindModuleProperty(std::wstring_view name) {
  for (std::span<const CodecProperty> table : kModuleTables) {
    if (const CodecProperty* property = FindProperty(table, name)) return property;
  }
  return nullptr;
}

}  // namespace graphrun
