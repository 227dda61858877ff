/*
 * Parses the release text as JSON and copies two version numbers out of its root.
 */
#include "engine/util/release_info.h"

#include <vector>

#include "engine/util/json_reader.h"
#include "winbase/text.h"

namespace engine {
namespace {

constexpr std::size_t kReleaseBlockSize = 1024;

// A null `out` is skipped, and a missing member leaves the caller's value alone.
void ReadVersionMember(const JsonValue* root, const char* name, int* out) {
  if (const JsonValue* member = JsonFindMember(root, name); member && out) *out = member->intValue;
}

}  // namespace

bool ParseReleaseInfo(const std::wstring& text, int* version2, int* version3) {
  const std::string narrow = winbase::ToNarrow(text);
  // The parser writes into its text, hence a writable copy; declared before the allocator, it also
  // outlives the tree.
  std::vector<char> source(narrow.begin(), narrow.end());
  source.push_back('\0');
  JsonBlockAllocator allocator(kReleaseBlockSize);
  char* errorPos = nullptr;
  const char* errorDesc = nullptr;
  int errorLine = 0;
  if (const JsonValue* root = JsonParse(source.data(), &errorPos, &errorDesc, &errorLine, &allocator)) {
    ReadVersionMember(root, "version2", version2);
    ReadVersionMember(root, "version3", version3);
  }
  return true;
}

}  // namespace engine
