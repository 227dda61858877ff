/*
 * Checks that a pattern with exactly one integer conversion turns a segment number into a file
 * name: FromPattern refuses a bad pattern with an error text, and Name refuses a finished name
 * that is too long.
 */
#include "core/plugins/tspush/sink/segment_names.h"

#include <gtest/gtest.h>

namespace {

TEST(SegmentNamesTest, OneIntegerConversionIsReplacedByTheNumber) {
  struct Case {
    const char* pattern;
    int number;
    const char* name;
  };
  // The printf rules hold: %% becomes one percent sign, and %-4u pads 5 to four characters on the
  // right.
  for (const Case& c : {Case{"seg%03d.ts", 7, "seg007.ts"}, Case{"/tmp/a%%b/%i.ts", 12, "/tmp/a%b/12.ts"},
                        Case{"%-4u|", 5, "5   |"}, Case{"x%.2d", 3, "x03"}, Case{"%d", 1, "1"}}) {
    std::string error;
    const auto names = SegmentNames::FromPattern(c.pattern, &error);
    ASSERT_TRUE(names) << c.pattern << ": " << error;
    EXPECT_EQ(names->Name(c.number), std::string(c.name)) << c.pattern;
  }
}

// Any other conversion would read arguments that are not there (or write
// through %n); without one every segment would be the same file.
TEST(SegmentNamesTest, PatternsWithoutExactlyOneIntegerConversionAreRefused) {
  // "%%d.ts" belongs here because %% is a literal percent sign, which leaves the d as plain text.
  for (const char* pattern : {"seg.ts", "seg%s.ts", "seg%n.ts", "%d%d.ts", "seg%ld.ts", "seg%x.ts", "100%", "seg%5.ts",
                              "seg%1234d.ts", "%%d.ts", "seg%*d.ts"}) {
    std::string error;
    EXPECT_FALSE(SegmentNames::FromPattern(pattern, &error)) << pattern;
    EXPECT_FALSE(error.empty()) << pattern;
  }
}

TEST(SegmentNamesTest, ANameTooLongForAPathIsRefused) {
  std::string error;
  // The pattern itself passes; the length shows up in Name, at 1000 letters plus a number padded
  // to 100.
  const auto names = SegmentNames::FromPattern(std::string(1000, 'a') + "%100d", &error);
  ASSERT_TRUE(names) << error;
  EXPECT_FALSE(names->Name(1));
}

}  // namespace
