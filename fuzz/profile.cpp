// The settings profiles: the first byte chooses the reader (either layout or
// the live-encoder one alone), whether the bytes are a UTF-16 file or UTF-8
// text, and whether a parsed record is applied to a test engine. Beyond the
// sanitizers: a record never holds more destinations or option pairs than
// the limits. Only option pairs of keys that store a setting are applied:
// commands (dialogs, reconnects, threads) are no profile's business here.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "com/cocreate.h"
#include "common/string_utils.h"
#include "engine/config/engine_settings_table.h"
#include "engine/config/profile_file.h"
#include "engine/config/profile_layouts.h"
#include "engine/config/profile_options.h"
#include "engine/config/profile_values.h"
#include "engine/pipeline/graph_builder.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

engine::CGraphBuilder& TestEngine() {
  static const std::shared_ptr<engine::CGraphBuilder> engine = [] {
    // The engine's registry settings in a folder of the run's own.
    const std::filesystem::path registry =
        std::filesystem::temp_directory_path() / ("fuzz-profile-" + std::to_string(getpid()));
    std::filesystem::create_directories(registry);
    setenv("ORVA_REGISTRY_DIR", registry.c_str(), 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto created = engine::CGraphBuilder::Create();
    created->LoadRegistrySettings(nullptr);
    return created;
  }();
  return *engine;
}

void KeepStoringKeys(engine::PluginOptions& record) {
  std::erase_if(record.options, [](const engine::KeyValueOption& option) {
    const engine::EngineSettingRow* row = engine::FindSettingRow(option.key);
    return !row || row->form == engine::ValueForm::kNone;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::wstring text = (choice & 2) ? engine::WideFromUtf16Le(bytes) : Utf8ToWide(bytes);
  engine::PluginOptions record;
  const bool parsed =
      (choice & 1) ? engine::ParseFmleProfileXml(text, record) : engine::ParsePluginOptionsXml(text, record);
  Check(record.output.destinationCount >= 0 && record.output.destinationCount <= engine::kProfileDestinations);
  Check(record.options.size() <= engine::kOptionPairLimit);
  if (parsed && (choice & 4)) {
    KeepStoringKeys(record);
    TestEngine().ApplyOption(record);
  }
  return 0;
}
