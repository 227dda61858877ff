// What the resizer makes of frames, one row per placement rule, through
// real graphs (push source -> framescale2 -> probe renderer): frames whose
// values encode column and row show a picture placed one pixel off, black
// bands show the padding, and constant halves show where a scaled source
// starts.
#include <gtest/gtest.h>

#include <functional>

#include "common/log_capture.h"
#include "core/plugins/processing/framescale/resize_filter.h"
#include "resizer_fixture.h"

namespace framescaletest {
namespace {

using processingtest::Ok;

// One row of the table. The defaults stretch with linear interpolation and the coded pattern, so a
// case names only what its rule depends on.
struct FrameCase {
  const char* name;
  GUID in;
  int inWidth, inHeight;
  GUID out;
  int outWidth, outHeight;
  int mode = 0;
  int regionLeft = 0, regionTop = 0;
  bool cifAutoCrop = true;
  int deinterlace = 0;
  int interpolation = 2;
  Pattern pattern = CodedValue;
  // Checks the output frame (and the graph after it).
  std::function<void(const FrameView& out, ResizerGraph& graph)> check = nullptr;
};

// Bright from column 8 on, dark before: where a scaled source starts.
BYTE BrightFromColumn8(int channel, int x, int) {
  if (channel > 0) return channel == 1 ? 100 : 180;
  return x < 8 ? 16 : 200;
}

// Constant planes stay constant when scaled, so exact values can be expected after a resize. The
// chroma values differ from the 0x7F of the padding.
BYTE Flat(int channel, int, int) { return channel == 0 ? 120 : (channel == 1 ? 100 : 180); }

// Every sampled pixel of the output shows the input at (x + dx, y + dy)
// (even columns: a packed pixel pair's chroma is its first pixel's).
void ExpectShifted(const FrameView& out, int channel, int dx, int dy, int fromX, int fromY, int width, int height) {
  // The steps of 7 rows and 6 columns sample the picture. The column step keeps x even as long as
  // fromX is even. A failed assertion ends only this helper, and the calling check goes on.
  for (int y = fromY; y < fromY + height; y += 7) {
    for (int x = fromX; x < fromX + width; x += 6) {
      ASSERT_EQ(out.At(channel, x, y), CodedValue(channel, x + dx, y + dy))
          << "channel " << channel << " at " << x << "," << y;
    }
  }
}

// Rows are counted in the channel's own plane, so 60 black luma rows of a planar frame are 30
// chroma rows.
void ExpectRowsOf(const FrameView& out, int channel, int fromRow, int rows, BYTE value) {
  for (int y = fromRow; y < fromRow + rows; ++y) {
    for (int x = 0; x < out.Width(channel); x += 3) {
      ASSERT_EQ(out.At(channel, x, y), value) << "channel " << channel << " at " << x << "," << y;
    }
  }
}

// Padding has luma 0 and the patterns never go below 16, so a value from 16 up means that the row
// belongs to the picture.
void ExpectPictureRow(const FrameView& out, int row) {
  for (int x = 0; x < out.Width(0); x += 3) ASSERT_GE(out.At(0, x, row), 16) << x << "," << row;
}

// Reads the mode back from the filter, because the automatic cropping changes it while the graph
// is being used.
int ModeAfter(ResizerGraph& graph) {
  int width = 0, height = 0, mode = 0;
  graph.Control()->GetSize(&width, &height, &mode);
  return mode;
}

// Entry y of the rows is the input row expected in output row y. Input and output are both 8x4, so
// no scaling blurs the values and only the deinterlacing moves rows. The list is captured by copy,
// since the check runs after this function has returned.
FrameCase Deinterlaced(const char* name, int mode, std::vector<int> rows) {
  FrameCase c{name, MEDIASUBTYPE_YV12, 8, 4, MEDIASUBTYPE_YV12, 8, 4};
  c.deinterlace = mode;
  c.check = [rows](const FrameView& out, ResizerGraph&) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) ASSERT_EQ(out.At(0, x, y), CodedValue(0, x, rows[y])) << x << "," << y;
    }
  };
  return c;
}

std::vector<FrameCase> Cases() {
  std::vector<FrameCase> cases;
  {
    // Filling 352x288 from 720x576 takes 352 x 576 / 288 = 704 source columns, so (720 - 704) / 2
    // = 8 are cut on the left. That is where the pattern turns bright, and output column 0 has to
    // be bright as well.
    FrameCase c{"CifAutoCropTurnsPaddingIntoCropping", MEDIASUBTYPE_YV12, 720, 576, MEDIASUBTYPE_YV12, 352, 288, 2};
    c.pattern = BrightFromColumn8;
    c.check = [](const FrameView& out, ResizerGraph& graph) {
      EXPECT_EQ(ModeAfter(graph), 3);
      for (const int row : {0, 287}) ExpectPictureRow(out, row);
      for (int y = 0; y < 288; y += 31) EXPECT_GE(out.At(0, 0, y), 190) << "the source starts at column 8";
    };
    cases.push_back(c);
  }
  {
    // The same sizes with padding: 352 x 576 / 720 = 281.6, so 282 rows of picture, and (288 -
    // 282) / 2 = 3 black rows above and below. The picture covers rows 3 to 284, and its full
    // width keeps the dark columns at the left.
    FrameCase c{"WithoutCifAutoCropPaddingStartsAtRow3", MEDIASUBTYPE_YV12, 720, 576, MEDIASUBTYPE_YV12, 352, 288, 2};
    c.cifAutoCrop = false;
    c.pattern = BrightFromColumn8;
    c.check = [](const FrameView& out, ResizerGraph& graph) {
      EXPECT_EQ(ModeAfter(graph), 2);
      ExpectRowsOf(out, 0, 0, 3, 0);
      ExpectPictureRow(out, 3);
      ExpectPictureRow(out, 284);
      ExpectRowsOf(out, 0, 285, 3, 0);
      EXPECT_LT(out.At(0, 0, 100), 100) << "the source starts at column 0";
    };
    cases.push_back(c);
  }
  {
    // The picture is 640 x 720 / 1280 = 360 rows high with 60 rows on either side. In the chroma
    // planes the bands are rows 0 to 29 and 210 to 239.
    FrameCase c{"PaddingKeepsRows60To419", MEDIASUBTYPE_I420, 1280, 720, MEDIASUBTYPE_I420, 640, 480, 2};
    c.pattern = Flat;
    c.check = [](const FrameView& out, ResizerGraph&) {
      ExpectRowsOf(out, 0, 0, 60, 0);
      ExpectRowsOf(out, 1, 0, 30, 0x7F);
      for (const int row : {60, 240, 419}) ExpectPictureRow(out, row);
      ExpectRowsOf(out, 0, 420, 60, 0);
      ExpectRowsOf(out, 2, 210, 30, 0x7F);
      EXPECT_EQ(out.At(1, 100, 100), 100);
    };
    cases.push_back(c);
  }
  {
    // The input is smaller than the output and is placed unscaled at (720 - 640) / 2 = 40 and (576
    // - 480) / 2 = 48, with half of that in chroma. The shifts are negative because output column
    // 40 shows input column 0. Columns 39 and 680 are the last black one before the picture and
    // the first one after it.
    FrameCase c{"CropRegionCentresASmallerInput", MEDIASUBTYPE_YV12, 640, 480, MEDIASUBTYPE_YV12, 720, 576, 1};
    c.check = [](const FrameView& out, ResizerGraph&) {
      ExpectShifted(out, 0, -40, -48, 40, 48, 640, 480);
      ExpectShifted(out, 1, -20, -24, 20, 24, 320, 240);
      ExpectShifted(out, 2, -20, -24, 20, 24, 320, 240);
      ExpectRowsOf(out, 0, 0, 48, 0);
      ExpectRowsOf(out, 2, 0, 24, 0x7F);
      ExpectRowsOf(out, 0, 528, 48, 0);
      EXPECT_EQ(out.At(0, 39, 100), 0);
      EXPECT_EQ(out.At(0, 680, 100), 0);
      EXPECT_EQ(out.At(1, 19, 50), 0x7F);
    };
    cases.push_back(c);
  }
  {
    // Half of one spare row rounds down to 0, so the picture stays at the top.
    FrameCase c{"OneRowMoreIsNoOffset", MEDIASUBTYPE_YV12, 640, 480, MEDIASUBTYPE_YV12, 640, 481, 1};
    c.check = [](const FrameView& out, ResizerGraph&) {
      ExpectShifted(out, 0, 0, 0, 0, 0, 640, 480);
      ExpectShifted(out, 1, 0, 0, 0, 0, 320, 240);
      ExpectRowsOf(out, 0, 480, 1, 0);  // the row the picture leaves is black, not a reused buffer's
    };
    cases.push_back(c);
  }
  for (const GUID& subtype : {MEDIASUBTYPE_YV12, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2}) {
    FrameCase c{"CropRegionStartsAtItsOrigin", subtype, 640, 480, subtype, 320, 240, 1, 100, 50};
    c.check = [](const FrameView& out, ResizerGraph&) {
      ExpectShifted(out, 0, 100, 50, 0, 0, 320, 240);
      // Only a planar output has chroma planes of half the width, 160 of 320. Its chroma origin is
      // halved to 50, 25, while the packed and RGB formats are addressed in full pixels from 100,
      // 50.
      const bool planar = out.Width(1) == 160;
      ExpectShifted(out, 1, planar ? 50 : 100, planar ? 25 : 50, 0, 0, out.Width(1), out.Height(1));
      ExpectShifted(out, 2, planar ? 50 : 100, planar ? 25 : 50, 0, 0, out.Width(2), out.Height(2));
    };
    cases.push_back(c);
  }
  {
    // With equal sizes the padded mode has nothing to pad. The test body also compares the whole
    // payload of this case with the input.
    FrameCase c{"PackedEqualSizesAreCopied", MEDIASUBTYPE_UYVY, 64, 48, MEDIASUBTYPE_UYVY, 64, 48, 2};
    c.check = [](const FrameView& out, ResizerGraph&) { ExpectShifted(out, 0, 0, 0, 0, 0, 64, 48); };
    cases.push_back(c);
  }
  // Only chroma is checked, as the planar subtypes differ in nothing else. U and V have separate
  // value ranges, so planes in the wrong order fail at the first pixel.
  for (const GUID& subtype : {MEDIASUBTYPE_I420, MEDIASUBTYPE_YV12, MEDIASUBTYPE_IYUV}) {
    FrameCase c{"PlanarOrdersKeepEachChromaPlane", MEDIASUBTYPE_YV12, 64, 48, subtype, 64, 48};
    c.check = [](const FrameView& out, ResizerGraph&) {
      ExpectShifted(out, 1, 0, 0, 0, 0, 32, 24);
      ExpectShifted(out, 2, 0, 0, 0, 0, 32, 24);
    };
    cases.push_back(c);
  }
  for (const GUID& subtype : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY, MEDIASUBTYPE_HDYC}) {
    FrameCase c{"PlanarIntoPackedIsPacked", MEDIASUBTYPE_YV12, 64, 48, subtype, 64, 48};
    c.interpolation = 1;  // nearest: every chroma row twice
    c.check = [](const FrameView& out, ResizerGraph&) {
      ExpectShifted(out, 0, 0, 0, 0, 0, 64, 48);
      for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; x += 2) {
          // The view addresses packed chroma by luma column and the pattern filled planar chroma
          // pixels, hence x / 2 and y / 2. Output rows 0 and 1 both show chroma row 0.
          ASSERT_EQ(out.At(1, x, y), CodedValue(1, x / 2, y / 2)) << x << "," << y;
          ASSERT_EQ(out.At(2, x, y), CodedValue(2, x / 2, y / 2)) << x << "," << y;
        }
      }
    };
    cases.push_back(c);
  }
  // Rows count from 0, so the even field is rows 0 and 2 and the odd field rows 1 and 3.
  cases.push_back(Deinterlaced("DeinterlaceMode2DoublesTheEvenField", 2, {0, 0, 2, 2}));
  cases.push_back(Deinterlaced("DeinterlaceMode3DoublesTheOddField", 3, {1, 1, 3, 3}));
  cases.push_back(Deinterlaced("DeinterlaceMode8StacksTheFields", 8, {0, 2, 1, 3}));
  cases.push_back(Deinterlaced("DeinterlaceMode1ExchangesTheFields", 1, {1, 0, 3, 2}));
  return cases;
}

class ResizerFramesTest : public processingtest::GraphTest {};

TEST_F(ResizerFramesTest, EachPlacementRuleShowsInTheFrame) {
  for (const FrameCase& c : Cases()) {
    // Several cases share a name and differ in subtype only. The byte size of a 2x2 frame helps to
    // tell them apart in a failure message.
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.inWidth) + "x" + std::to_string(c.inHeight) + " " +
                 std::to_string(FrameBytes(c.in, 2, 2)) + " into " + std::to_string(c.outWidth) + "x" +
                 std::to_string(c.outHeight) + " " + std::to_string(FrameBytes(c.out, 2, 2)));
    ResizerGraph graph(FrameType(c.in, c.inWidth, c.inHeight));
    ASSERT_TRUE(graph.filter);
    CComQIPtr<IOrvaVideoResize2> control = graph.Control();
    // The size and mode go in before the output is connected, because ConnectOutput asks for a
    // type of exactly this size.
    control->SetSize(c.outWidth, c.outHeight, c.mode);
    control->SetRegionOrigin(c.regionLeft, c.regionTop);
    control->SetCifAutoCrop(c.cifAutoCrop);
    control->SetInterpolation(c.interpolation);
    ASSERT_TRUE(Ok(graph.InputResult()));
    ASSERT_TRUE(Ok(graph.ConnectOutput(FrameType(c.out, c.outWidth, c.outHeight))));
    control->SetDeinterlaceMode(c.deinterlace);  // a new type resets it: set once both are
    const std::vector<BYTE> frame = PatternFrame(c.in, c.inWidth, c.inHeight, c.pattern);
    const std::vector<ReceivedSample> got = graph.Convert(frame);
    ASSERT_EQ(got.size(), 1u);
    // The view computes its offsets from the expected size, so the payload has to match it before
    // a check reads pixels.
    ASSERT_EQ(got[0].payload.size(), static_cast<std::size_t>(FrameBytes(c.out, c.outWidth, c.outHeight)));
    if (c.in == c.out && c.in == MEDIASUBTYPE_UYVY && c.inWidth == c.outWidth) {
      EXPECT_EQ(got[0].payload, frame) << "the bytes are copied unchanged";
    }
    // The view refers to the payload in got, which lives until the end of this iteration.
    c.check(FrameView(got[0].payload, c.out, c.outWidth, c.outHeight), graph);
  }
}

TEST_F(ResizerFramesTest, ShortSamplesAndFormatChangesAreNotDelivered) {
  commontest::LogCapture log(3);
  Held<CResizeFilter> own(new CResizeFilter(nullptr));
  // Mode 1 copies a region without scaling, so the one delivered frame can be compared exactly.
  own->SetSize(32, 24, 1);
  ResizerGraph graph(FrameType(MEDIASUBTYPE_YV12, 64, 48), own.ref);
  ASSERT_TRUE(Ok(graph.InputResult()));
  ASSERT_TRUE(Ok(graph.ConnectOutput(FrameType(MEDIASUBTYPE_YV12, 32, 24))));
  std::vector<BYTE> frame = PatternFrame(MEDIASUBTYPE_YV12, 64, 48);
  CComQIPtr<IMediaControl> control(graph.Graph());
  ASSERT_TRUE(Ok(control->Run()));
  // One byte short of a whole frame: the push itself succeeds, but nothing may reach the renderer.
  ASSERT_TRUE(Ok(graph.Source()->Push(std::vector<BYTE>(frame.begin(), frame.end() - 1), 0, 400000)));
  // A smaller input from here on: the frame that brings the type is dropped, the next one is scaled.
  const std::vector<BYTE> smaller = PatternFrame(MEDIASUBTYPE_YV12, 48, 32);
  ASSERT_TRUE(Ok(graph.Source()->PushWithType(smaller, FrameType(MEDIASUBTYPE_YV12, 48, 32))));
  ASSERT_TRUE(Ok(graph.Source()->Push(smaller, 0, 400000)));
  control->Stop();
  const std::vector<ReceivedSample> got = graph.Probe()->Received();
  // Three samples went in. The short one and the one that carried the new type are missing, which
  // leaves the last.
  ASSERT_EQ(got.size(), 1u) << "only the frame after the format change";
  int width = 0, height = 0;
  own->GetInputSize(&width, &height);
  EXPECT_EQ(std::tie(width, height), std::tuple(48, 32));
  const FrameView view(got[0].payload, MEDIASUBTYPE_YV12, 32, 24);
  // The region starts at 0, 0, so the pixel keeps its place and has the value 16 + (35 + 65) % 219
  // = 116. Reading the 48 pixel rows as if they were still 64 wide would give a different one.
  EXPECT_EQ(view.At(0, 5, 5), CodedValue(0, 5, 5));
  // Both reasons for the missing frames have to be in the log, since the push results do not tell
  // of them.
  EXPECT_NE(log.Text().find("dropped"), std::string::npos);
  EXPECT_NE(log.Text().find("the input format changed"), std::string::npos);
}

}  // namespace
}  // namespace framescaletest
