// The ICodecAPI property tables of the modules graphrun knows, so that
// `--prop NAME=VALUE` finds a property by its name and makes its VARIANT with
// the table's type. A module's table is one line in property_tables.cpp.
#pragma once

#include <string_view>

#include "common/codec_properties.h"

namespace graphrun {

// The property of that name (without regard to case) in any module's table; null when none has it.
const CodecProperty* FindModuleProperty(std::wstring_view name);

}  // namespace graphrun
