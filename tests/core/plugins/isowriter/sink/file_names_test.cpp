// The sink's file names: the time placeholder, numbered-file patterns formatted
// by our own code (never as a printf format) and the container by extension.
#include <gtest/gtest.h>

#include "core/plugins/isowriter/sink/mp4_file_names.h"

namespace {

// Checks the pure string functions that choose where the sink writes: ReplaceTimePlaceholder fills
// in the date, SegmentFileNames numbers the files, and ResolveContainer picks the container. No
// file is created; names go in as text and the results are compared as text. SegmentFileNames
// sorts a name into a pattern, a plain name or a wrong pattern when it is constructed, and Name(n)
// then gives the name for a counter that starts at 0, or nothing if it would be too long.
TEST(FileNamesTest, TimePlaceholderBecomesTheLocalDateAndTime) {
  std::tm local{};
  local.tm_year = 115, local.tm_mon = 7, local.tm_mday = 19, local.tm_hour = 10, local.tm_min = 5, local.tm_sec = 59;
  EXPECT_EQ(ReplaceTimePlaceholder(L"/rec/show%t.mp4", local), L"/rec/show20150819-100559.mp4");
  // Only the first placeholder, and never one at the very start of the name.
  EXPECT_EQ(ReplaceTimePlaceholder(L"a%t%t.mp4", local), L"a20150819-100559%t.mp4");
  EXPECT_EQ(ReplaceTimePlaceholder(L"%tclip.mp4", local), L"%tclip.mp4");
}

TEST(FileNamesTest, SegmentNamesOfPatternsAndPlainNames) {
  struct Case {
    const char* name;
    SegmentFileNames::Kind kind;
    const char* first;
    const char* twelfth;
  };
  using Kind = SegmentFileNames::Kind;
  for (const Case& c : {
           Case{"/rec/clip%03d.mp4", Kind::kPattern, "/rec/clip000.mp4", "/rec/clip011.mp4"},
           Case{"/rec/clip%i.mp4", Kind::kPattern, "/rec/clip0.mp4", "/rec/clip11.mp4"},
           Case{"/rec/clip%3d.mp4", Kind::kPattern, "/rec/clip  0.mp4", "/rec/clip 11.mp4"},
           // A second directive, "%s" or "%n" are text, never read as formats.
           Case{"/rec/%d_%s%n.mp4", Kind::kPattern, "/rec/0_%s%n.mp4", "/rec/11_%s%n.mp4"},
           Case{"/rec/clip.mp4", Kind::kPlain, "/rec/clip_00000.mp4", "/rec/clip_00011.mp4"},
           Case{"/rec.d/clip", Kind::kPlain, "/rec.d/clip_00000", "/rec.d/clip_00011"},
           Case{"/rec/clip%x.mp4", Kind::kWrongPattern, "/rec/clip%x_00000.mp4", "/rec/clip%x_00011.mp4"},
           Case{"/rec/clip%1234d.mp4", Kind::kWrongPattern, "/rec/clip%1234d_00000.mp4", "/rec/clip%1234d_00011.mp4"},
       }) {
    const SegmentFileNames names(c.name);
    // A directive that is not accepted, such as %x or %1234d, makes the name a wrong pattern. It
    // is then numbered like a plain name, with the directive kept as text and _00000 put before
    // the extension.
    EXPECT_EQ(names.kind(), c.kind) << c.name;
    EXPECT_EQ(names.Name(0).value_or("none"), c.first) << c.name;
    // The counter starts at 0, so 11 gives the twelfth file.
    EXPECT_EQ(names.Name(11).value_or("none"), c.twelfth) << c.name;
    EXPECT_TRUE(names.NamesDiffer()) << c.name;
  }
}

TEST(FileNamesTest, NamesPastThePathLimitAreRefused) {
  // With three digits the name is 1 + (max - 9) + 3 + 4 = max - 1 bytes and fits; counter 1000
  // needs a fourth digit, reaches max and is refused.
  const std::string longName = "/" + std::string(SegmentFileNames::kMaxNameBytes - 9, 'a') + "%03d.mp4";
  const SegmentFileNames names(longName);
  EXPECT_TRUE(names.Name(0).has_value());
  EXPECT_FALSE(names.Name(1000).has_value());
  // The base name alone is one byte over the limit, so there are no two names that could differ.
  EXPECT_FALSE(SegmentFileNames("/" + std::string(SegmentFileNames::kMaxNameBytes, 'a')).NamesDiffer());
}

TEST(FileNamesTest, ContainerByModeOrExtension) {
  struct Case {
    int lowByte;
    const char* name;
    int container;
  };
  for (const Case& c : {Case{0, "/rec/a.MOV", 1}, Case{0, "/rec/a.3gpp", 2}, Case{0, "/rec/a.3GP", 2},
                        Case{0, "/rec/a.m4v", 4}, Case{0, "/rec/a.avi", 3}, Case{0, "/rec.mov/a", 3},
                        Case{9, "/rec/a.mov", 1}, Case{5, "/rec/a.mov", 5}, Case{8, "/rec/a.mp4", 8}}) {
    // Low bytes 0 and 9 let the extension decide, whatever its case, and others such as 5 win over
    // it. An unknown extension gives 3, and so does a dot that belongs to a directory.
    EXPECT_EQ(ResolveContainer(c.lowByte, c.name), c.container) << c.name << " " << c.lowByte;
  }
}

}  // namespace
