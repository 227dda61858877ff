// The names of a dump recording's files: the first file's name as given,
// then continuation files named after it ("name-01.ext", "name-02.ext", ...).
// Pure code.
#pragma once

#include <algorithm>
#include <array>
#include <string>

inline constexpr int kNameSlots = 10;
inline constexpr std::size_t kMaxDumpNameLength = 260;

// The name up to the extension of its file name (from the last '.' after
// the last folder separator), or the whole name when it has none.
std::wstring BaseNameOf(const std::wstring& name);
// The extension of the file name with its '.', or empty.
std::wstring ExtensionOf(const std::wstring& name);
// base, '-', the index in at least two digits, the extension ("%s-%02d%s").
std::wstring ContinuationName(const std::wstring& base, int index, const std::wstring& extension);

// The file names of a recording by file index: ten slots, the first file and
// nine continuation files; later continuation files share the last slot, so
// splitting goes on past the tenth file without overrunning the slots.
class DumpNameSlots {
 public:
  const std::wstring& At(int index) const { return slots_[SlotOf(index)]; }
  void Set(int index, const std::wstring& name) { slots_[SlotOf(index)] = name; }

 private:
  static std::size_t SlotOf(int index) { return static_cast<std::size_t>(std::clamp(index, 0, kNameSlots - 1)); }

  std::array<std::wstring, kNameSlots> slots_;
};
