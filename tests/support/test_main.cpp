// Test entry point: every test process gets its own registry folder, so no test
// reads or changes the user's settings, and the folder is emptied before each
// test, so no test sees the values an earlier one left (whatever the order or
// the filter the binary runs with).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

class FreshRegistryPerTest : public ::testing::EmptyTestEventListener {
 public:
  explicit FreshRegistryPerTest(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The store reads its files on every call, so removing them empties every root.
  void OnTestStart(const ::testing::TestInfo&) override {
    std::error_code ignored;  // a folder that is gone holds nothing
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }

 private:
  const std::filesystem::path folder_;
};

}  // namespace

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see the synchronisation inside libraries not built
// with it: PulseAudio's client library orders its threads with atomics of its
// own, and Pango hands fontconfig's data between its font threads with glib's
// futex locks, so what their threads touch is left unchecked; so do libavcodec's
// frame threads, which hand pictures (libavutil's buffers) to each other, and
// GLib's worker pool, which the native UI's toolkit starts.
constexpr const char* kSuppressions =
    "race:libpulse\nrace:libfontconfig\nrace:libavcodec\nrace:libavutil\nrace:libglib-2.0\nrace:libgio-2.0\n";
constexpr const char* kSanitizerOptions = "TSAN_OPTIONS";
extern "C" const char* __tsan_default_suppressions() { return kSuppressions; }
#endif

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps a pattern's values behind offsets from the pattern rather
// than pointers, so the leak checker takes the font patterns Pango caches
// for leaks; the native UI's toolkit keeps its image handlers for the
// process's life (the tests' session is never torn down).
constexpr const char* kSuppressions = "leak:libfontconfig\nleak:libwx_baseu\nleak:libwx_gtk3u\n";
constexpr const char* kSanitizerOptions = "LSAN_OPTIONS";
extern "C" const char* __lsan_default_suppressions() { return kSuppressions; }
#endif

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// The programs the tests start (castctl, graphrun, the desktop program) are
// not linked with this file: they read the same suppressions from a file the
// sanitizer's options name, which they inherit.
namespace {
void PassSuppressionsToChildren(const std::filesystem::path& file) {
  std::ofstream(file) << kSuppressions;
  const char* given = std::getenv(kSanitizerOptions);
  const std::string options = (given && *given ? std::string(given) + ":" : "") + "suppressions=" + file.string();
  setenv(kSanitizerOptions, options.c_str(), 1);
}
}  // namespace
#endif

int main(int argc, char** argv) {
  orvatest::TempDir registry("orva-registry");
  setenv("ORVA_REGISTRY_DIR", registry.path().c_str(), 1);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  const orvatest::TempDir sanitizer("orva-sanitizer");
  PassSuppressionsToChildren(sanitizer.path() / "suppressions");
#endif
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRegistryPerTest(registry.path()));
  return RUN_ALL_TESTS();
}
