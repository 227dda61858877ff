// The settings profiles' readers: the first byte chooses the reader (either
// layout or the live-encoder one alone) and whether the bytes are a UTF-16
// file or UTF-8 text. Beyond the sanitizers: a record never holds more
// destinations or option pairs than the limits. Applying a record is the
// engine's and is tested with hostile profiles in its own tests; this target
// links the readers alone, so the fuzz build compiles no engine.
#include <cstdlib>
#include <string>

#include "common/string_utils.h"
#include "engine/config/profile_file.h"
#include "engine/config/profile_layouts.h"
#include "engine/config/profile_limits.h"
#include "engine/config/profile_options.h"
#include "engine/config/profile_values.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::wstring text = (choice & 2) ? engine::WideFromUtf16Le(bytes) : Utf8ToWide(bytes);
  engine::PluginOptions record;
  (choice & 1) ? engine::ParseFmleProfileXml(text, record) : engine::ParsePluginOptionsXml(text, record);
  Check(record.output.destinationCount >= 0 && record.output.destinationCount <= engine::kProfileDestinations);
  Check(record.options.size() <= engine::kOptionPairLimit);
  return 0;
}
