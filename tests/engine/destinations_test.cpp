// Destination classification: the sink type of each kind of destination,
// with the engine-wide values it implies, on both classifiers.
#include "engine_fixture.h"
#include "winbase/text.h"

namespace enginetest {
namespace {

// Runs a table of destination strings through two classifiers of one engine: GetSinkTypeFromUrl,
// which must leave the port alone, and then SetUrl, which also writes engine-wide settings. Those
// settings go back to known start values before each row, so a row's expectations describe what
// SetUrl wrote or left for that string alone. The remaining tests make consecutive calls without a
// reset and check the Windows Media values, the refusals with their log texts, the masked stream
// name and the UDP format switch.
struct DestinationCase {
  const wchar_t* destination;
  int udpFormat;
  int setUrl;    // SetUrl(destination, 0)
  // Kept apart from setUrl because the two can differ: c:\out.mpg gives 8 from SetUrl but 10 here,
  // and c:\out.ts gives 8 but 0.
  int sinkType;  // GetSinkTypeFromUrl
  int port;
  int audio;      // m_audioEnabled after SetUrl (starts at 7: untouched stays 7)
  int udpOutput;  // m_udpOutput after SetUrl (starts at 0)
  int profile;    // m_h264Profile after SetUrl (starts at 0)
  int muxMode;    // m_mp4MuxMode after SetUrl (starts at 0)
  int segment;    // m_mp4SegmentDuration after SetUrl (starts at 0)
};

class DestinationTest : public EngineTest {
 protected:
  void ResetFields(int udpFormat) {
    engine_->UpdateSettings([&](EngineSettings& s) {
      s.m_udpFormat = udpFormat;
      // The rows expect 0 or 1 where SetUrl writes this field, so a 7 afterwards proves it was
      // left alone.
      s.m_audioEnabled = 7;
      s.m_udpOutput = 0;
      s.m_h264Profile = 0;
      s.m_mp4MuxMode = 0;
      s.m_mp4SegmentDuration = 0;
      s.m_wmHttpDestination = 0;
      // No row expects -5, so this value shows both that GetSinkTypeFromUrl wrote no port and that
      // SetUrl did.
      s.m_destinationPort = -5;
    });
  }
};

TEST_F(DestinationTest, EachDestinationGetsItsSinkTypeAndSetsTheEngineWideValues) {
  const DestinationCase cases[] = {
      {L"RTMP://Host/App+Stream", 0, 1, 1, 1234, 7, 0, 0, 0, 0},
      {L"rtmpt://host:8080/app", 0, 1, 1, 8080, 7, 0, 0, 0, 0},
      {L"rtmp://h/a?vid:libx264", 0, 2, 2, 0, 7, 0, 0, 0, 0},  // the ':' of "vid:" reads as a port
      {L"rtmp://h/a?audio=0", 0, 1, 1, 1234, 0, 0, 0, 0, 0},
      {L"rtmp://h/a?x=1&mp=1", 0, 1, 1, 1234, 7, 0, 2, 0, 0},
      {L"udp://239.1.1.1:5000", 0, 8, 8, 5000, 1, 1, 0, 0, 0},
      {L"udp://239.1.1.1", 0, 8, 8, 1234, 1, 1, 0, 0, 0},
      {L"udp://239.1.1.1:5000/x.m2v", 0, 5, 5, 5000, 0, 1, 0, 0, 0},
      {L"udp://239.1.1.1:5000", 1, 11, 11, 5000, 7, 0, 0, 0, 0},
      {L"udp://239.1.1.1:5000/x.m2v", 1, 11, 11, 5000, 7, 0, 0, 0, 0},
      {L"c:\\rec\\out.mp4", 0, 3, 3, 1234, 7, 0, 0, 0, 0},
      {L"/rec/OUT.MOV", 0, 3, 3, 1234, 7, 0, 0, 0, 0},
      {L"/rec/clip.3gp", 0, 3, 3, 1234, 7, 0, 0, 0, 0},
      {L"c:\\rec\\take%03d.mp4", 0, 3, 3, 1234, 7, 0, 0, 2, 60000},
      {L"c:\\data\\a%b.mp4", 0, 3, 3, 1234, 7, 0, 0, 0, 0},
      {L"c:\\out.ts", 0, 8, 0, 1234, 7, 0, 0, 0, 0},
      {L"c:\\out.mpg", 0, 8, 10, 1234, 7, 0, 0, 0, 0},
      {L"c:\\out.m2v", 0, 5, 10, 1234, 0, 0, 0, 0, 0},
      {L"http://host:8080/live", 0, 13, 13, 8080, 7, 0, 0, 0, 0},
      {L"http://h/v.mp4", 0, 13, 3, 1234, 7, 0, 0, 0, 0},
      {L"rtsp://h/s", 0, 9, 9, 1234, 1, 0, 0, 0, 0},
      {L"hls://h/s", 0, 12, 12, 1234, 7, 0, 0, 0, 0},
      {L"/web/list.m3u8", 0, 12, 0, 1234, 7, 0, 0, 0, 0},
      {L"/out/movie.webm", 0, 7, 7, 1234, 7, 0, 0, 0, 0},
  };
  for (const DestinationCase& c : cases) {
    SCOPED_TRACE(winbase::ToNarrow(c.destination));
    ResetFields(c.udpFormat);
    // This call has to precede SetUrl, while the port still holds the -5 of the reset.
    EXPECT_EQ(engine_->GetSinkTypeFromUrl(c.destination), c.sinkType);
    EXPECT_EQ(engine_->Setting(&EngineSettings::m_destinationPort), -5) << "GetSinkTypeFromUrl writes nothing";
    EXPECT_EQ(engine_->SetUrl(c.destination, 0), c.setUrl);
    const EngineSettings s = engine_->Settings();
    EXPECT_EQ(s.m_destinationPort, c.port);
    EXPECT_EQ(s.m_audioEnabled, c.audio);
    EXPECT_EQ(s.m_udpOutput, c.udpOutput);
    EXPECT_EQ(s.m_h264Profile, c.profile);
    EXPECT_EQ(s.m_mp4MuxMode, c.muxMode);
    EXPECT_EQ(s.m_mp4SegmentDuration, c.segment);
  }
}

TEST_F(DestinationTest, WindowsMediaDestinationsSetTheirProfileAndVersion) {
  // The "-wmv8" in the name selects profile 1 and version 0x00080000; the plain name in the next
  // call replaces them with 2 and 0x00090000.
  EXPECT_EQ(engine_->SetUrl(L"c:\\movie-wmv8.wmv", 0), 6);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_wmvProfile), 1);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_wmvSdkVersion), 0x00080000);
  EXPECT_EQ(engine_->SetUrl(L"c:\\movie.wmv", 0), 6);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_wmvProfile), 2);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_wmvSdkVersion), 0x00090000);
  EXPECT_EQ(engine_->SetUrl(L"http://host:8080/live", 0), 13);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_wmHttpDestination), 1);
}

TEST_F(DestinationTest, IllegalAndEmptyDestinationsAreRefusedWithTheirMessages) {
  EXPECT_EQ(engine_->SetUrl(L"", 1), 0);
  EXPECT_EQ(engine_->SetUrl(L"", 0), -1);
  EXPECT_EQ(engine_->SetUrl(L"c:\\notes.txt", 0), -1);
  // The log covers the whole test, so each count spans three SetUrl calls: it matches the two that
  // answered -1, not the one that answered 0.
  EXPECT_EQ(Count(LogText(), "SetUrl: incorrect url/sink name: "), 2);
  EXPECT_EQ(Count(LogText(), "Unable to write to destination"), 2);
  EXPECT_EQ(engine_->GetSinkTypeFromUrl(L"a.b"), -1);
  EXPECT_NE(LogText().find("Wrong Destination Url"), std::string::npos);
  // An unknown ending answers 0 here, although SetUrl refused the same string with -1; only "a.b"
  // gets -1 from this classifier.
  EXPECT_EQ(engine_->GetSinkTypeFromUrl(L"c:\\notes.txt"), 0);
}

TEST_F(DestinationTest, TheStreamNameIsMaskedInTheLog) {
  EXPECT_EQ(engine_->SetUrl(L"c:\\rec\\take%03d.mp4+secretkey", 0), -1);
  EXPECT_EQ(LogText().find("secretkey"), std::string::npos);
  // The first four characters stay readable before the asterisks. Finding them also proves that
  // the name reached the log, so the check above cannot pass merely because nothing was written.
  EXPECT_NE(LogText().find("secr****"), std::string::npos);
}

TEST_F(DestinationTest, OutputFormatSwitchesTheUdpFormatAndItsKey) {
  ASSERT_EQ(engine_->GetOutputCount(), 1);  // the settings reset adds one
  engine_->SetOutputFormat(11);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_udpFormat), 1);
  EXPECT_EQ(engine_->Outputs()[0].sinkType, 11);
  // The format lives both in the settings field and as text under a configuration key, and a
  // switch in either direction must update the two together.
  EXPECT_EQ(engine_->GetConfig(L"UdpFormat"), L"1");
  engine_->SetOutputFormat(8);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_udpFormat), 0);
  EXPECT_EQ(engine_->GetConfig(L"UdpFormat"), L"0");
}

}  // namespace
}  // namespace enginetest
