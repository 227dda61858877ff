// Media-type dumps: written only at CUSTOM1 level 2, and never reading past a
// format block that is shorter than its format type claims.
#include "debuglog_test_fixture.h"
#include "strmbase/formats.h"
#include "strmbase/mtype.h"
#include "strmbase/uuids.h"

namespace debuglogtest {
namespace {

class MediaTypeDumpTest : public DebugLogTest {
 protected:
  // Opening the file sets CUSTOM1 to the level passed with it, here 0, so the wanted level has to
  // be set afterwards. The log is closed before the file is read back.
  std::string DumpToFile(const AM_MEDIA_TYPE& mt, DWORD custom1Level) {
    orvaDbgSetLogFile(WidePath("dump.log").c_str(), 0, nullptr);
    orvaDbgSetLevels(CUSTOM1, custom1Level);
    orvaDbgDisplayType(&mt);
    orvaDbgCloseLog();
    return ReadText(Path("dump.log"));
  }
};

// The size is passed separately so that a test can claim fewer bytes than the structure has. The
// media type only borrows `vih`, which must outlive the dump.
AM_MEDIA_TYPE VideoInfoType(VIDEOINFOHEADER* vih, ULONG formatSize) {
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_H264;
  mt.formattype = FORMAT_VideoInfo;
  mt.cbFormat = formatSize;
  mt.pbFormat = reinterpret_cast<BYTE*>(vih);
  return mt;
}

TEST_F(MediaTypeDumpTest, VideoInfoIsDumpedWithItsBitmapHeaderAtLevelTwo) {
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = 400000;
  vih.dwBitRate = 2500000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 1280;
  vih.bmiHeader.biHeight = 720;
  std::string log = DumpToFile(VideoInfoType(&vih, sizeof vih), 2);
  // The GUIDs are expected in upper case and in braces. The subtype starts with the characters
  // H264 as a little-endian number: 48 32 36 34 becomes 34363248.
  EXPECT_NE(log.find("AM_MEDIA_TYPE: major type = {73646976-0000-0010-8000-00AA00389B71}\t subtype = "
                     "{34363248-0000-0010-8000-00AA00389B71}\t format type = {05589F80-C356-11CE-BF01-00AA0055595A}"),
            std::string::npos);
  EXPECT_NE(log.find("AM_MEDIA_TYPE: FORMAT == VideoInfo\tAvgTimePerFrame = 400000\tBitrate = 2500000"),
            std::string::npos);
  EXPECT_NE(log.find("BITMAPINFOHEADER: size = 40\twidth = 1280\theight = 720\t"), std::string::npos);
}

TEST_F(MediaTypeDumpTest, NothingBelowLevelTwoAndNoReadPastAShortBlock) {
  VIDEOINFOHEADER vih{};
  EXPECT_EQ(DumpToFile(VideoInfoType(&vih, sizeof vih), 1).find("AM_MEDIA_TYPE"), std::string::npos);
  // Twenty bytes end inside the second rectangle of VIDEOINFOHEADER, before the bit rate. The
  // general line with the three GUIDs must still appear, but the format line must not.
  std::string shortBlock = DumpToFile(VideoInfoType(&vih, 20), 2);
  EXPECT_NE(shortBlock.find("AM_MEDIA_TYPE: major type"), std::string::npos);
  EXPECT_EQ(shortBlock.find("FORMAT == VideoInfo"), std::string::npos);
}

}  // namespace
}  // namespace debuglogtest
