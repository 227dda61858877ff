// The MP4 writer's page over a recording object: the mode list of each
// writer kind, the flags in the mode value, the timecode track of each kind,
// a refused mode (while recording) and the 64-bit segment duration.
#include <gtest/gtest.h>

#include "core/plugins/isowriter/filter/mp4_interfaces.h"
#include "core/plugins/isowriter/filter/mp4_properties.h"
#include "core/plugins/isowriter/filter/mp4_property_page.h"
#include "support/page_frame.h"
#include "ui/input.h"

namespace pages_test {
namespace {

// Shows the property page over a RecordingObject that plays the writer, edits the controls as a
// user would, presses Apply, and checks both the calls the object recorded and what the controls
// show afterwards. MakeWriter gives the object its kind, its starting mode and zeros, ShowPage
// runs the page with the test's callback, and each Case pairs one edit with its expected outcome.
// A mode value is a low byte chosen in the list plus flag bits such as 0x100, which the
// small-files box shows.
const com::ClassEntry kMp4Page = {CLSID_MP4MuxerPropertyPage, L"MP4 page", &CMP4SinkProperties::CreateInstance};

GUID Id(const wchar_t* name) { return PropertyIdOf(kMP4WriterProperties, name); }

// A writer of the kind with every property of the table at 0.
void MakeWriter(RecordingObject& writer, bool broadcast, LONG mode) {
  writer.broadcast = broadcast;
  for (const CodecProperty& p : kMP4WriterProperties) {
    // Entries of type VT_EMPTY and VT_BSTR have no number to hold, so they stay unset.
    if (p.output != VT_EMPTY && p.output != VT_BSTR) writer.SetNumber(p.id, p.output, 0);
  }
  // Must come after the loop, which would otherwise put the mode back to 0.
  writer.SetNumber(Id(L"PROPID_orvaMP4MuxerMuxType"), VT_I4, mode);
}

struct Expected {
  const wchar_t* property;
  VARTYPE type;
  LONGLONG value;
};

struct Case {
  const char* name;
  bool broadcast;
  LONG mode;
  bool refuseMode;
  std::function<void(HWND page)> edit;
  std::wstring shownMode;  // the list's text after Apply
  bool smallFilesAfter;
  // Only the calls listed here are checked: an empty list does not claim that nothing was sent,
  // and further calls do not fail the case.
  std::vector<Expected> sent;
};

class Mp4PageTest : public PageTest {};

TEST_F(Mp4PageTest, ShowsAndWritesTheWritersSettings) {
  const Case cases[] = {
      {"broadcast mode 7 shows its name", true, 7, false, [](HWND) {}, L"IMX D-10 MOV", false, {}},
      {"index 2 with small files is 0x108",
       true,
       7,
       false,
       [](HWND page) {
         // The broadcast list holds its own modes, so index 2 is mode 8 and not 2; the box adds
         // 0x100, which gives the 0x108 expected below.
         ui::input::Choose(GetDlgItem(page, kMp4ModeList), 2);
         ui::input::Click(GetDlgItem(page, kMp4SmallFiles));
       },
       L"GENERIC MPEG-2 MOV",
       true,
       {{L"PROPID_orvaMP4MuxerMuxType", VT_I4, 0x108}}},
      {"an MP4 muxer's timecode track is the AMF0 one",
       false,
       3,
       false,
       [](HWND page) {
         // The same two controls serve both writer kinds: here they end in the AMF0 properties,
         // both VT_I4, and in the next case in a VT_BOOL and a VT_UI4.
         ui::input::Click(GetDlgItem(page, kMp4WriteTimecodeTrack));
         ui::input::ReplaceText(GetDlgItem(page, kMp4FirstTimecode), L"5000");
       },
       L"MP4 standard",
       false,
       {{L"PROPID_orvaMP4MuxerAMF0TimecodeTrack", VT_I4, 1}, {L"PROPID_orvaMP4MuxerAMF0FirstTimecode", VT_I4, 5000}}},
      {"the broadcast writer's is the QuickTime one",
       true,
       6,
       false,
       [](HWND page) {
         ui::input::Click(GetDlgItem(page, kMp4WriteTimecodeTrack));
         // Above LONG's maximum of 2147483647, so it has to go out as unsigned; the expected entry
         // holds the same 32 bits as a LONG, -294967296.
         ui::input::ReplaceText(GetDlgItem(page, kMp4FirstTimecode), L"4000000000");
       },
       L"XDCAM MOV",
       false,
       {{L"PROPID_orvaMP4MuxerWriteTimecodeTrack", VT_BOOL, 1},
        {L"PROPID_orvaMP4MuxerFirstTimecode", VT_UI4, static_cast<LONG>(4000000000u)}}},
      {"a refused mode resets the controls, the rest is still sent",
       false,
       0x103,
       true,
       [](HWND page) {
         ui::input::Choose(GetDlgItem(page, kMp4ModeList), 1);
         // Mode 0x103 starts with the box ticked, so this click clears it and the mode sent is
         // plain 1. The refusal must bring back both the list entry and the tick of 0x103.
         ui::input::Click(GetDlgItem(page, kMp4SmallFiles));
         ui::input::ReplaceText(GetDlgItem(page, kMp4AdvanceDuration), L"12");
       },
       L"MP4 standard",
       true,
       {{L"PROPID_orvaMP4MuxerMuxType", VT_I4, 1}, {L"PROPID_orvaMP4MuxerAdvanceDuration", VT_I4, 12}}},
      {"the segment duration is a 64-bit value",
       false,
       0,
       false,
       [](HWND page) { ui::input::ReplaceText(GetDlgItem(page, kMp4SegmentDuration), L"90000"); },
       L"Auto (File Extention)",
       false,
       {{L"PROPID_orvaMP4MuxerSegmentDuration", VT_I8, 90000},
        {L"PROPID_orvaMP4MuxerFastStart", VT_BOOL, 0},
        {L"PROPID_orvaMP4MuxerMaxVideoFrameSize", VT_I4, 0}}},
      {"text that is no number is 0",
       false,
       0,
       false,
       [](HWND page) { ui::input::ReplaceText(GetDlgItem(page, kMp4MaxVideoFrameSize), L"big"); },
       L"Auto (File Extention)",
       false,
       {{L"PROPID_orvaMP4MuxerMaxVideoFrameSize", VT_I4, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingObject writer;
    MakeWriter(writer, c.broadcast, c.mode);
    if (c.refuseMode) writer.refused.insert(Id(L"PROPID_orvaMP4MuxerMuxType"));
    std::wstring shownMode;
    bool smallFiles = false;
    ShowPage(writer.Unknown(), kMp4Page, [&](const PageWindows& w) {
      c.edit(w.page);
      PressApply(w);
      // Read between Apply and Cancel, while the page is still open; a selection of -1 would turn
      // into a huge index and make `at` throw.
      shownMode = ListEntries(w.page, kMp4ModeList).at(static_cast<size_t>(Selection(w.page, kMp4ModeList)));
      smallFiles = Checked(w.page, kMp4SmallFiles);
      Cancel(w);
    });
    EXPECT_EQ(shownMode, c.shownMode);
    EXPECT_EQ(smallFiles, c.smallFilesAfter);
    for (const Expected& e : c.sent) {
      SCOPED_TRACE(winbase::ToNarrow(e.property));
      const SetCall* call = writer.LastSet(Id(e.property));
      // A missing call ends the whole test before the pointer is used, so later cases do not run.
      ASSERT_NE(call, nullptr);
      EXPECT_EQ(call->type, e.type);
      // Compared in 32 bits so that 4000000000 matches whether it was recorded signed or unsigned;
      // the 64-bit type is compared again in full.
      EXPECT_EQ(static_cast<LONG>(call->number), static_cast<LONG>(e.value));
      if (e.type == VT_I8) EXPECT_EQ(call->number, e.value);
    }
  }
}

// No callback is given, so this test edits no control. The values MakeWriter puts in must not
// count as calls, or `sets` could not be empty.
TEST_F(Mp4PageTest, AnUnchangedPageSendsNothing) {
  RecordingObject writer;
  MakeWriter(writer, false, 4);
  ShowPage(writer.Unknown(), kMp4Page);
  EXPECT_TRUE(writer.sets.empty());
}

}  // namespace
}  // namespace pages_test
