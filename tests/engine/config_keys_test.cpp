// The configuration keys: the one table every key of SetConfig and GetConfig
// runs from, SetConfig's general rules (exact keys, the stored text, the
// value readings, the lock), each key's form and action, and GetConfig's
// computed rows.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "common/event_callback.h"
#include "common/registry_settings.h"
#include "engine/config/engine_settings_table.h"
#include "engine_fixture.h"
#include "http_fixture.h"
#include "support/wait_until.h"

namespace enginetest {
namespace {

using engine::CGraphBuilder;

// Every key SetConfig knows.
constexpr const wchar_t* kSetConfigKeys[] = {L"OutputFrameRate",
                                             L"H264Profile",
                                             L"H264Quality",
                                             L"H264ReferenceFrames",
                                             L"H264AdaptiveQuant",
                                             L"H264MinimumQuant",
                                             L"H264MaximumQuant",
                                             L"H264Level",
                                             L"RateControl",
                                             L"CbrPadding",
                                             L"H264IFrameDistance",
                                             L"H264PFrameDistance",
                                             L"H264FrameDistanceMode",
                                             L"MPEGIFrameDistance",
                                             L"MPEGPFrameDistance",
                                             L"H264VlcMode",
                                             L"AudioBitrate",
                                             L"AudioBitrate[0]",
                                             L"AudioBitrate[1]",
                                             L"AudioSamplerate",
                                             L"DeinterlacingMode",
                                             L"ThreadingMode",
                                             L"Flash11Buffer0Compatible",
                                             L"DeinterlacingMethod",
                                             L"EncoderType",
                                             L"AACStereoMode",
                                             L"SkipConfigVideoDevice",
                                             L"AllowClosestMediaTypeForAllGuids",
                                             L"AudioLatency",
                                             L"DeskGrabMode",
                                             L"DeskGrabWindow",
                                             L"DeskGrabWindowIndex",
                                             L"DeskGrabWindowIndexHighlight",
                                             L"DeskGrabWindowSelect",
                                             L"PreviewSize",
                                             L"CaptureRegion",
                                             L"PiPRegion",
                                             L"PiPScale",
                                             L"RegionOrigin",
                                             L"UseCrossbar",
                                             L"CrossbarIn",
                                             L"CrossbarOut",
                                             L"AcousticEchoCancelation",
                                             L"AEC:AesTimes",
                                             L"AEC:Agc",
                                             L"AEC:AecEchoLength",
                                             L"AddExtraFilter",
                                             L"AudioPreview",
                                             L"UseSourceBridge",
                                             L"VideoSource2Res",
                                             L"VideoSource2Fps",
                                             L"VideoSource2Colorspace",
                                             L"UseVideoMixingRenderer9",
                                             L"DecoderColorConverter",
                                             L"SwitchToLiveSourceOnErrorAbort",
                                             L"AudioVolumePerSoftware",
                                             L"AudioMonoOutput",
                                             L"StreamFilesDirectly",
                                             L"checkBusyDevices",
                                             L"UseSampleGrabber",
                                             L"SampleGrabberRGB32",
                                             L"DeskGrabSurfaceMode",
                                             L"ShowPropertyPageVideoSource",
                                             L"ShowPropertyPageForDevice",
                                             L"DeskGrabRefreshWindowList",
                                             L"DeskGrabRefreshWindow",
                                             L"DeskGrabExcludeOwnApplicationWindow",
                                             L"LiveMode",
                                             L"OutBufferSize",
                                             L"OutPacketSize",
                                             L"TcpNoDelay",
                                             L"RTMPWriteTimecode",
                                             L"TimecodeInterval",
                                             L"UseSystemTimeAsTimecode",
                                             L"TcpSendTimeout",
                                             L"TcpReceiveTimeout",
                                             L"SocketBufferSize",
                                             L"ReconnectPeriod",
                                             L"ReconnectInterval",
                                             L"ReconnectAttempts",
                                             L"Auth",
                                             L"UseInternalReconnect",
                                             L"UseUnlimitedReconnect",
                                             L"UseReconnectOnStart",
                                             L"AllowDomain",
                                             L"AutoApplyAdaptiveBitrate",
                                             L"UseTcpSniffing",
                                             L"NumberOfSamplesToUse",
                                             L"BufferFillnessLimitIncBitrate",
                                             L"BufferFillnessLimitDecBitrate",
                                             L"DesiredBufferFillness",
                                             L"MinimumBitrate",
                                             L"StartBitrate",
                                             L"RTTLimitFactor",
                                             L"RTMPPublishMode",
                                             L"RTMPAllowFallbackPorts",
                                             L"RTMPAllowFallbackTunnelPorts",
                                             L"RTMPBufferOverflowMode",
                                             L"RtmpClientAgentString",
                                             L"ForceRtmpReconnect",
                                             L"TcpConnectTimeout",
                                             L"RtmpUrlDelimiter",
                                             L"AudioDelay",
                                             L"UDPPacketSize",
                                             L"MP4WriteTimecode",
                                             L"MP4MuxMode",
                                             L"MP4SegmentDuration",
                                             L"MP4MuxerFastStart",
                                             L"MP4MuxerFilenameMode",
                                             L"UdpFormat",
                                             L"WmvCodecIndex",
                                             L"StartStreamingWithAllSinks",
                                             L"Mp4ResyncVideoToAudioSamples",
                                             L"Mp4RecordOnTheFly",
                                             L"Mp4RecordOnTheFlyControl",
                                             L"Mp4RecordOnTheFlyChangeName",
                                             L"RTSPSinkMode",
                                             L"RTSPSinkWriteSDP",
                                             L"RTSPSinkSDPFolder",
                                             L"HLSMaxSegmentLength",
                                             L"HLSMaxNumberOfSegments",
                                             L"HLSDelayOfSegments",
                                             L"HLSWritePlaylistWithAllChunks",
                                             L"HLSMaxNumberOfChunksInPlaylist",
                                             L"RemoteControlPort",
                                             L"RemoteControl",
                                             L"ResizeMode",
                                             L"VideoMixer",
                                             L"VideoMixerMode",
                                             L"LockGraph",
                                             L"OverlayOrigin",
                                             L"OverlayRect",
                                             L"OverlayTextColor",
                                             L"OverlayBackgroundColor",
                                             L"OverlaySkipColor",
                                             L"OverlayAlpha",
                                             L"AddOverlay",
                                             L"UseOverlayFilterAlways",
                                             L"StartStopWithoutDestroyingGraph",
                                             L"XMLPath",
                                             L"RemoteIP",
                                             L"LoadLibraryPath",
                                             L"Win8InfTee",
                                             L"UseRotation",
                                             L"RotateDegrees",
                                             L"RemoteSendAudioLevelInterval",
                                             L"LoadLibraryPathFallback",
                                             L"CPULoadInterval",
                                             L"RefreshOverlayItem",
                                             L"RefreshOverlaysInterval",
                                             L"ProfileDescription",
                                             L"ForceControlWindow"};

// Every key GetConfig answers from its table.
constexpr const wchar_t* kGetConfigKeys[] = {L"AcousticEchoCancelation",
                                             L"AllowClosestMediaTypeForAllGuids",
                                             L"AllowDomain",
                                             L"AudioDelay",
                                             L"AudioLatency",
                                             L"AudioMonoOutput",
                                             L"AudioPreview",
                                             L"AudioSamplerate",
                                             L"Auth",
                                             L"AutoApplyAdaptiveBitrate",
                                             L"BufferFillnessLimitDecBitrate",
                                             L"BufferFillnessLimitIncBitrate",
                                             L"CbrPadding",
                                             L"CrossbarIn",
                                             L"CrossbarOut",
                                             L"DeinterlacingMethod",
                                             L"DeinterlacingMode",
                                             L"DesiredBufferFillness",
                                             L"DeskGrabMode",
                                             L"DeskGrabWindow",
                                             L"EncoderType",
                                             L"ForceControlWindow",
                                             L"H264AdaptiveQuant",
                                             L"H264FrameDistanceMode",
                                             L"H264IFrameDistance",
                                             L"H264Level",
                                             L"H264MaximumQuant",
                                             L"H264MinimumQuant",
                                             L"H264PFrameDistance",
                                             L"H264Profile",
                                             L"H264Quality",
                                             L"H264ReferenceFrames",
                                             L"H264VlcMode",
                                             L"MP4MuxMode",
                                             L"MP4MuxerFastStart",
                                             L"MP4MuxerFilenameMode",
                                             L"MP4SegmentDuration",
                                             L"MP4WriteTimecode",
                                             L"MPEGIFrameDistance",
                                             L"MPEGPFrameDistance",
                                             L"MinimumBitrate",
                                             L"NumberOfSamplesToUse",
                                             L"OutBufferSize",
                                             L"OutPacketSize",
                                             L"ProfileDescription",
                                             L"RTMPAllowFallbackPorts",
                                             L"RTMPAllowFallbackTunnelPorts",
                                             L"RTMPPublishMode",
                                             L"RTMPWriteTimecode",
                                             L"RTSPSinkMode",
                                             L"RTSPSinkSDPFolder",
                                             L"RTSPSinkWriteSDP",
                                             L"RTTLimitFactor",
                                             L"RateControl",
                                             L"ReconnectAttempts",
                                             L"ReconnectPeriod",
                                             L"RemoteControl",
                                             L"RemoteControlPort",
                                             L"ResizeMode",
                                             L"SkipConfigVideoDevice",
                                             L"SocketBufferSize",
                                             L"StartBitrate",
                                             L"StreamFilesDirectly",
                                             L"TcpConnectTimeout",
                                             L"TcpNoDelay",
                                             L"TcpReceiveTimeout",
                                             L"TcpSendTimeout",
                                             L"ThreadingMode",
                                             L"TimecodeInterval",
                                             L"UdpFormat",
                                             L"UseCrossbar",
                                             L"UseInternalReconnect",
                                             L"UseSystemTimeAsTimecode",
                                             L"UseTcpSniffing",
                                             L"UseUnlimitedReconnect",
                                             L"VideoMixer",
                                             L"VideoMixerMode",
                                             L"checkBusyDevices",
                                             L"StreamTime",
                                             L"CpuLoad",
                                             L"HostName",
                                             L"GetState",
                                             L"AudioBitrate[0]",
                                             L"AudioBitrate[1]",
                                             L"SendTimecode",
                                             L"Flash11Buffer0Compatible",
                                             L"AdaptiveRateRestartPercentage",
                                             L"VideoWidth",
                                             L"VideoHeight",
                                             L"RemotePort",
                                             L"LatestRelease",
                                             L"CheckUpdate",
                                             L"GetNumberOfOverlays",
                                             L"VideoWidth2",
                                             L"VideoHeight2",
                                             L"VideoFrameRate2",
                                             L"MonitorResolution",
                                             L"TmpPath",
                                             L"TempPath",
                                             L"AACStereoMode",
                                             L"GetRtmpTimeForConnectionResponse",
                                             L"Colorspace",
                                             L"LastFileBrowserDialogPath",
                                             L"OutputFrameRate",
                                             L"AudioBitrate",
                                             L"SpecialFolder",
                                             L"SpecialFolder.MyVideos",
                                             L"SpecialFolder.MyDocuments",
                                             L"SpecialFolder.Desktop"};

// Negative numbers keep their sign, so a setting of -1 reads as "-1" in the expectations.
std::wstring Decimal(int value) { return std::to_wstring(value); }

// Compares the engine's table with the lists above in both directions for SetConfig, but only one
// way for GetConfig: an answer row that kGetConfigKeys lacks goes unnoticed. A new SetConfig key
// has to be added to the list and to the count below.
TEST(ConfigKeyTableTest, EveryKeyHasItsRowAndNoOtherKeyHasOne) {
  const std::set<std::wstring> expected(std::begin(kSetConfigKeys), std::end(kSetConfigKeys));
  // A set swallows duplicates, so a key listed twice above would go unseen without this count.
  ASSERT_EQ(expected.size(), 152u);
  std::set<std::wstring> tabled;
  for (const engine::EngineSettingRow& row : engine::EngineSettingRows()) {
    // The table also holds rows that only GetConfig uses; they are left out before the comparison.
    // The insert fails on a key already seen, which catches two rows for one key.
    if (engine::IsSetConfigKey(row))
      EXPECT_TRUE(tabled.insert(row.key).second) << "two rows: " << winbase::ToNarrow(row.key);
  }
  // Equality of the sets reports a key missing from the table as well as one the list doesn't
  // know.
  EXPECT_EQ(tabled, expected);
  for (const wchar_t* key : kGetConfigKeys) EXPECT_TRUE(engine::FindAnswerRow(key)) << winbase::ToNarrow(key);
  // The special folders match by their beginning, so a made-up ending still finds a row.
  EXPECT_TRUE(engine::FindAnswerRow(L"SpecialFolderAnything"));
  // The lookup compares case exactly: H264Profile has a row, its lower-case spelling has none.
  EXPECT_FALSE(engine::FindAnswerRow(L"h264profile"));
  EXPECT_FALSE(engine::FindSetConfigRow(L"GetState")) << "answered, never set";
}

// Each test starts with the registry settings already loaded into the engine, so the expected
// defaults are those in force after loading, not those of a bare engine.
class ConfigKeysTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base class's set-up has to come first, because the next line already uses engine_.
    EngineTest::SetUp();
    // An ASSERT here makes GoogleTest skip the test body, so no case runs on settings that were
    // only half loaded.
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  }
};

// One case: SetConfig(key, value), then `read` answers `expected` and, when
// given, the log holds `line`. The cases run in order on one engine.
struct KeyCase {
  // The key and value are plain pointers, so a value built at run time has to live in a string
  // that outlasts the table.
  const wchar_t* key;
  const wchar_t* value;
  // A plain function pointer, which lets instances of the Read template and the hand-written
  // readers below share one column.
  std::wstring (*read)(CGraphBuilder&);
  // The value after the call, which for a refused value is whatever an earlier case left behind.
  std::wstring expected;
  // Left null, the log isn't checked for that case.
  const char* line = nullptr;
};

// Takes a pointer to member as its template argument, so each setting gets a function of its own
// that fits KeyCase::read without a capture. A number or flag has to convert to int.
template <auto Field>
std::wstring Read(CGraphBuilder& e) {
  // The type is stripped of reference and const first, otherwise a string field reached through a
  // reference would not compare equal to std::wstring. The branch not taken is discarded at
  // compile time, so Decimal is never asked to accept a string.
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(e.Settings().*Field)>, std::wstring>) {
    return e.Settings().*Field;
  } else {
    return Decimal(e.Settings().*Field);
  }
}
// A dimension that was not given reads as 0, which makes "640x0" the sign of a value with one
// number.
std::wstring PreviewSize(CGraphBuilder& e) {
  return Decimal(e.Settings().m_previewWidth) + L"x" + Decimal(e.Settings().m_previewHeight);
}
// Adds the engine's own verdict on the region to the four numbers, so a case checks the stored
// values and their validity together.
std::wstring CaptureRegion(CGraphBuilder& e) {
  // Copies the settings once, so the four numbers come from one state.
  const EngineSettings s = e.Settings();
  return Decimal(s.m_captureRegion[0]) + L"," + Decimal(s.m_captureRegion[1]) + L"," + Decimal(s.m_captureRegion[2]) +
         L"," + Decimal(s.m_captureRegion[3]) + (e.IsCaptureRegionValid() ? L" valid" : L" invalid");
}
// Shows just the first and the last of the four numbers, which is enough to see that the whole
// list was read in order.
std::wstring PipRegion(CGraphBuilder& e) {
  const EngineSettings s = e.Settings();
  return Decimal(s.m_pipRegion[0]) + L"," + Decimal(s.m_pipRegion[3]);
}
// Index 1 is the second video source; the first one's size at index 0 stays out of the comparison.
std::wstring SecondSource(CGraphBuilder& e) {
  return Decimal(e.Settings().m_videoWidth[1]) + L"x" + Decimal(e.Settings().m_videoHeight[1]);
}
// Asks the engine by output number rather than reading a settings field, since this bitrate
// belongs to an output.
std::wstring Output0Audio(CGraphBuilder& e) { return Decimal(e.GetAudioBitrate(0)); }
// The engine has a single output in these tests, so this reader is expected to give -1 even after
// a bitrate was set for the second one.
std::wstring Output1Audio(CGraphBuilder& e) { return Decimal(e.GetAudioBitrate(1)); }
std::wstring Output0Rate(CGraphBuilder& e) { return Decimal(e.GetOutputFrameRate(0)); }
// Writes each entry as its kind, a semicolon, its name and a trailing space. That space is part of
// the expected text, as in "2;Forced ".
std::wstring ExtraFilters(CGraphBuilder& e) {
  std::wstring kinds;
  for (const engine::ExtraFilterEntry& entry : e.ExtraFilters())
    kinds += Decimal(entry.kind) + L";" + entry.name + L" ";
  return kinds;
}
// Also serves as a neutral reader for keys that only run an action: the count must not change, and
// the case then mainly checks the return value.
std::wstring Overlays(CGraphBuilder& e) { return e.GetConfig(L"GetNumberOfOverlays"); }
std::wstring Slot5Rect(CGraphBuilder& e) {
  const EngineSettings s = e.Settings();
  // The pointer refers to the local copy, so s has to stay alive until the text is built; pointing
  // into a temporary would leave it dangling.
  const int* r = s.m_overlayItemRect[5];
  return Decimal(r[0]) + L"," + Decimal(r[1]) + L"," + Decimal(r[2]) + L"," + Decimal(r[3]);
}
// Only the first two numbers, as the origin is all the cases set for this slot. A rectangle nobody
// has set reads -1,-1.
std::wstring Slot0Rect(CGraphBuilder& e) {
  const EngineSettings s = e.Settings();
  const int* r = s.m_overlayItemRect[0];
  return Decimal(r[0]) + L"," + Decimal(r[1]);
}
// This key's value goes to the registry and not to the settings, so the reader takes no engine.
// The default of -7 would appear if nothing had been written.
std::wstring EchoAgc(CGraphBuilder&) {
  return Decimal(getRegistryKey(L"SOFTWARE\\orvantis\\VoiceCapture", L"Agc", -7));
}
// The crossbar values are shared by the whole process rather than owned by one engine, so a test
// that changes them has to put them back.
std::wstring Crossbar(CGraphBuilder&) {
  const engine::ProcessSettings& p = engine::SharedSettings();
  return Decimal(p.useCrossbar) + L"," + Decimal(p.crossbarIn) + L"," + Decimal(p.crossbarOut);
}

// A complete class id in braces. One case in the table uses a shortened form of it and expects
// that no filter is added.
constexpr const wchar_t* kFilterClsid = L"{0E4D3E1A-6C77-4C3B-8B7F-1B1E6A5C9D21}";

// Order matters in the table: a case with a refused value expects what the case before it left.
// For the profile, "High" in either spelling gives 4, 100 is taken as a number, 0 and -1 leave the
// 100 in place, and "Main" then gives 2. A level of 52 leaves 30, 51 is taken, and 9 leaves 51.
// Not all keys refuse in this way: a minimum quantiser of 60 resets the 51 before it to 0.
TEST_F(ConfigKeysTest, EachKeyStoresByItsFormAndRunsItsAction) {
  using S = EngineSettings;
  // Four parts separated by semicolons: target, class id, file and name. The string is a named
  // local because the table keeps only its c_str(). Of the three filter cases just this one adds
  // an entry; the shortened class id and the empty one leave the list at "2;Forced ".
  const std::wstring extra = std::wstring(L"mp4Video;") + kFilterClsid + L";x.so;Forced";
  // Lists of numbers skip empty pieces: ",480" gives a width of 480 and no height, "640,,480"
  // gives 640 by 480. Missing numbers become 0, so a capture region of "10,330" is stored as
  // 10,330,0,0 and judged invalid. Numbers are read as decimal, which makes "0x20" a 0, while
  // colours are hexadecimal: "FF0000" is 16711680, and "red" changes nothing. Empty text is a
  // value for RtmpUrlDelimiter, which it clears, but not for RtmpClientAgentString, which keeps
  // "agent/1".
  const KeyCase cases[] = {
      // encoding
      {L"H264Profile", L"High", Read<&S::m_h264Profile>, L"4"},
      {L"H264Profile", L"high", Read<&S::m_h264Profile>, L"4"},
      {L"H264Profile", L"100", Read<&S::m_h264Profile>, L"100"},
      {L"H264Profile", L"0", Read<&S::m_h264Profile>, L"100"},
      {L"H264Profile", L"-1", Read<&S::m_h264Profile>, L"100"},
      {L"H264Profile", L"Main", Read<&S::m_h264Profile>, L"2"},
      {L"H264Level", L"52", Read<&S::m_h264Level>, L"30"},
      {L"H264Level", L"51", Read<&S::m_h264Level>, L"51"},
      {L"H264Level", L"9", Read<&S::m_h264Level>, L"51"},
      {L"H264MinimumQuant", L"51", Read<&S::m_h264MinimumQuant>, L"51"},
      {L"H264MinimumQuant", L"60", Read<&S::m_h264MinimumQuant>, L"0"},
      {L"H264MaximumQuant", L"0", Read<&S::m_h264MaximumQuant>, L"0"},
      {L"H264Quality", L"7", Read<&S::m_h264Quality>, L"3"},
      {L"H264Quality", L"-1", Read<&S::m_h264Quality>, L"3"},
      {L"H264Quality", L"6", Read<&S::m_h264Quality>, L"6"},
      {L"ThreadingMode", L"4", Read<&S::m_threadingMode>, L"4"},
      {L"Flash11Buffer0Compatible", L"1", Read<&S::m_threadingMode>, L"1"},
      {L"AACStereoMode", L"1", Read<&S::m_aacStereoMode>, L"0"},
      {L"AACStereoMode", L"5", Read<&S::m_aacStereoMode>, L"2", "WARNING: AACStereoMode has no value 5"},
      {L"AudioBitrate", L"64000", Output0Audio, L"64000"},
      {L"AudioBitrate[0]", L"64", Output0Audio, L"64"},
      {L"AudioBitrate[1]", L"96000", Output1Audio, L"-1"},
      {L"OutputFrameRate", L"25", Output0Rate, L"25"},
      // capture, sources and screen capture
      {L"PreviewSize", L"640", PreviewSize, L"640x0", "SetConfig: PreviewWindowSize 640,0"},
      {L"PreviewSize", L",480", PreviewSize, L"480x0"},
      {L"PreviewSize", L"640,,480", PreviewSize, L"640x480"},
      {L"CaptureRegion", L"10,330", CaptureRegion, L"10,330,0,0 invalid"},
      {L"CaptureRegion", L"10,330,20,260", CaptureRegion, L"10,330,20,260 valid",
       "SetConfig: CaptureRegion 10,330,20,260"},
      {L"RegionOrigin", L"4,6", CaptureRegion, L"10,330,20,260 valid", "SetConfig: RegionOrigin 4,6"},
      {L"PiPRegion", L"1,2,3,4", PipRegion, L"1,4", "SetConfig: Picture-in-Picture Region 1,2,3,4"},
      {L"VideoSource2Res", L"640,360", SecondSource, L"640x360"},
      {L"UseSampleGrabber", L"3", Read<&S::m_useSampleGrabber>, L"0"},
      {L"UseSampleGrabber", L"2", Read<&S::m_useSampleGrabber>, L"2"},
      {L"DeskGrabWindowIndex", L"3", Read<&S::m_captureWindowIndex>, L"3"},
      {L"DeskGrabWindow", L"4660", Read<&S::m_captureWindowIndex>, L"-1"},
      {L"UseVideoMixingRenderer9", L"1", Read<&S::m_useVideoMixingRenderer9>, L"1"},
      {L"AudioPreview", L"4", Read<&S::m_audioPreview>, L"1"},
      {L"AEC:Agc", L"1", EchoAgc, L"1"},
      {L"UseCrossbar", L"0", Crossbar, L"0,-1,-1"},
      {L"CrossbarIn", L"2", Crossbar, L"0,2,-1"},
      {L"CrossbarOut", L"1", Crossbar, L"0,2,1"},
      {L"AddExtraFilter", extra.c_str(), ExtraFilters, L"2;Forced "},
      {L"AddExtraFilter", L"mp4Video;{0E4D3E1A-6C77-4C3B-8B7F};x;y", ExtraFilters, L"2;Forced "},
      {L"AddExtraFilter", L"mpgAudio;;x;y", ExtraFilters, L"2;Forced "},
      {L"ShowPropertyPageVideoSource", L"1", Overlays, L"0"},
      // RTMP writer and network
      {L"ReconnectInterval", L"50", Read<&S::m_reconnectPeriod>, L"100"},
      {L"ReconnectPeriod", L"2000", Read<&S::m_reconnectPeriod>, L"2000"},
      {L"TcpSendTimeout", L"0x20", Read<&S::m_tcpSendTimeout>, L"0"},
      {L"RtmpClientAgentString", L"agent/1", Read<&S::m_rtmpClientAgentString>, L"agent/1"},
      {L"RtmpClientAgentString", L"", Read<&S::m_rtmpClientAgentString>, L"agent/1"},
      {L"RtmpUrlDelimiter", L"/", Read<&S::m_rtmpUrlDelimiter>, L"/"},
      {L"RtmpUrlDelimiter", L"", Read<&S::m_rtmpUrlDelimiter>, L""},
      {L"RTMPBufferOverflowMode", L"1", Read<&S::m_rtmpBufferOverflowMode>, L"1",
       "SetConfig: RTMPBufferOverflowMode=1"},
      {L"RTMPBufferOverflowMode", L"2", Read<&S::m_rtmpBufferOverflowMode>, L"1"},
      {L"RTMPAllowFallbackPorts", L"0", Read<&S::m_rtmpAllowFallbackPorts>, L"0",
       "SetConfig: Using rtmp fallback ports"},
      {L"RTMPAllowFallbackTunnelPorts", L"1", Read<&S::m_rtmpAllowFallbackTunnelPorts>, L"1",
       "SetConfig: Using rtmp fallback tunnel ports"},
      {L"AutoApplyAdaptiveBitrate", L"1", Read<&S::m_autoApplyAdaptiveBitrate>, L"1"},
      {L"ForceRtmpReconnect", L"1", Read<&S::m_autoApplyAdaptiveBitrate>, L"1"},
      // writers, files and segments
      {L"HLSMaxNumberOfSegments", L"5", Read<&S::m_hlsMaxNumberOfSegments>, L"0"},
      {L"HLSMaxNumberOfSegments", L"12", Read<&S::m_hlsMaxNumberOfSegments>, L"12"},
      {L"HLSMaxNumberOfSegments", L"0", Read<&S::m_hlsMaxNumberOfSegments>, L"0"},
      {L"HLSMaxSegmentLength", L"181", Read<&S::m_hlsMaxSegmentLength>, L"10"},
      {L"HLSMaxSegmentLength", L"-1", Read<&S::m_hlsMaxSegmentLength>, L"10"},
      {L"HLSMaxSegmentLength", L"180", Read<&S::m_hlsMaxSegmentLength>, L"180"},
      {L"UdpFormat", L"7", Read<&S::m_udpFormat>, L"1"},
      {L"RTSPSinkSDPFolder", L"/sdp", Read<&S::m_rtspSinkSdpFolder>, L"/sdp"},
      {L"RTSPSinkSDPFolder", L"", Read<&S::m_rtspSinkSdpFolder>, L"/sdp"},
      {L"AudioDelay", L"200", Read<&S::m_audioDelay>, L"200"},
      {L"Mp4RecordOnTheFlyControl", L"0", Read<&S::m_mp4RecordOnTheFlyControl>, L"0"},
      {L"Mp4RecordOnTheFlyChangeName", L"/tmp/next.mp4", Read<&S::m_mp4RecordOnTheFlyControl>, L"0"},
      // overlays, mixer, rotation and the engine
      {L"OverlayRect", L"5,10,10,200,60", Slot5Rect, L"10,10,200,60",
       "SetConfig: OverlayRect index: 5 - 10, 10, 200, 60"},
      {L"OverlayRect", L"10,1,1,2,2", Slot5Rect, L"10,10,200,60"},
      {L"OverlayOrigin", L"0,7,8", Slot0Rect, L"-1,-1"},
      {L"RefreshOverlayItem", L"-1", Overlays, L"0"},
      {L"AddOverlay", L"one", Overlays, L"1"},
      {L"AddOverlay", L"one", Overlays, L"1"},
      {L"OverlayOrigin", L"0,7,8", Slot0Rect, L"7,8", "SetConfig: OverlayOrigin index: 0 - 7,8"},
      {L"OverlayOrigin", L"1,9,9", Slot0Rect, L"7,8"},
      {L"OverlayTextColor", L"FF0000", Read<&S::m_overlayTextColor>, L"16711680"},
      {L"OverlayTextColor", L"red", Read<&S::m_overlayTextColor>, L"16711680"},
      {L"OverlaySkipColor", L"-1", Read<&S::m_overlaySkipColor>, L"-1"},
      {L"VideoMixer", L"7", Read<&S::m_videoMixerKind>, L"0", "SetConfig: Using orva video mixer 1"},
      {L"VideoMixer", L"2", Read<&S::m_videoMixerKind>, L"2", "SetConfig: Using ML video mixer"},
      {L"VideoMixerMode", L"3", Read<&S::m_videoMixerMode>, L"3", "SetConfig: Setting video mixing mode to 3"},
      {L"RotateDegrees", L"90", Read<&S::m_rotateDegrees>, L"90"},
      {L"ForceControlWindow", L"2", Read<&S::m_forceControlWindow>, L"0"},
      {L"RemoteControl", L"5", Read<&S::m_remoteControl>, L"1"},
      {L"RemoteSendAudioLevelInterval", L"10", Read<&S::m_remoteSendAudioLevelInterval>, L"50"},
      {L"RemoteIP", L"", Read<&S::m_remoteIP>, L""},
      {L"RemoteIP", L"127.0.0.1", Read<&S::m_remoteIP>, L"127.0.0.1"},
      {L"RefreshOverlaysInterval", L"499", Read<&S::m_refreshOverlaysInterval>, L"0"},
      {L"RefreshOverlaysInterval", L"500", Read<&S::m_refreshOverlaysInterval>, L"500"},
      {L"RefreshOverlaysInterval", L"0", Read<&S::m_refreshOverlaysInterval>, L"500"},
      {L"CPULoadInterval", L"200", Read<&S::m_cpuLoadInterval>, L"500"},
      {L"CPULoadInterval", L"0", Read<&S::m_cpuLoadInterval>, L"0"},
      {L"CPULoadInterval", L"-1", Read<&S::m_cpuLoadInterval>, L"-1"},
      {L"CPULoadInterval", L"1000", Read<&S::m_cpuLoadInterval>, L"-1"},
      {L"LoadLibraryPath", L"", Read<&S::m_loadLibraryPath>, L""},
      {L"LoadLibraryPath", L"/opt/filters", Read<&S::m_loadLibraryPath>, L"/opt/filters",
       "SetConfig LoadLibaryPath /opt/filters"},
      {L"ProfileDescription", L"", Read<&S::m_profileDescription>, L""},
  };
  // Limits are handled key by key, so look at a key's rows before changing it. A segment length of
  // 181 or -1 falls back to 10 while 180 is taken. An overlay refresh interval of 499 leaves 0,
  // 500 is taken, and a later 0 leaves 500. A CPU load interval of 200 leaves 500, 0 and -1 are
  // stored as they are, and 1000 after -1 leaves -1. ReconnectInterval and ReconnectPeriod write
  // the same field, where 50 becomes 100.
  for (const KeyCase& c : cases) {
    // Names the case in failure messages, since all of them run through the same few lines.
    const std::string what = winbase::ToNarrow(c.key) + " " + winbase::ToNarrow(c.value);
    // S_OK is expected for refused values too: for these keys the result says that the key was
    // known, not that its value was taken.
    EXPECT_EQ(engine_->SetConfig(c.key, c.value), S_OK) << what;
    // Read at once, because a later case may change the same field again.
    EXPECT_EQ(c.read(*engine_), c.expected) << what;
    // Searches the whole log so far, so a line an earlier case wrote would satisfy it too; the
    // counts after the loop are stricter.
    if (c.line) EXPECT_NE(LogText().find(c.line), std::string::npos) << what;
  }
  // The table sets this mode twice, to 1 and to 2, and only the first is accepted.
  EXPECT_EQ(Count(LogText(), "RTMPBufferOverflowMode="), 1) << "a refused mode logs nothing";
  // Three cases set an origin: slot 0 before it has an item, slot 0 once "one" has been added, and
  // slot 1, which has none. Only the second leaves a line. OverlayRect differs: it accepts slot 5
  // without an item.
  EXPECT_EQ(Count(LogText(), "OverlayOrigin index"), 1) << "only the slot of an item moves";
  // The setting itself became 2 for the unknown value 5, so text and setting part ways here.
  EXPECT_EQ(engine_->GetConfig(L"AACStereoMode"), L"5") << "the stored text answers";
  // VideoSource2Res stored 640,360 as one text; this key gives back the width by itself.
  EXPECT_EQ(engine_->GetConfig(L"VideoWidth2"), L"640");
  // The later DeskGrabWindow case put the index back to -1, yet the text stored under this key is
  // untouched.
  EXPECT_EQ(engine_->GetConfig(L"DeskGrabWindowIndex"), L"3") << "the stored text, not the index";
  // TheComputedRowsOfGetConfig expects 1, -1 and -1 for these keys. The checks above are all
  // EXPECTs, so a failure there doesn't return early and skip this step.
  engine_->SetConfig(L"UseCrossbar", L"1");  // the process's defaults again for the other tests
  engine_->SetConfig(L"CrossbarIn", L"-1");
  engine_->SetConfig(L"CrossbarOut", L"-1");
}

// Sets a rectangle for slot 5 while only two items exist, then adds items past the limit, so both
// rules are checked in one run.
TEST_F(ConfigKeysTest, TheOverlayItemsStopAtTenAndARectangleWaitsForItsItem) {
  engine_->SetConfig(L"AddOverlay", L"item 0");
  engine_->SetConfig(L"AddOverlay", L"item 1");
  // The first number is the slot and the other four the rectangle. Slot 5 is the sixth item, which
  // the loop below adds.
  engine_->SetConfig(L"OverlayRect", L"5,10,10,200,60");
  // Ten more calls after the first two make twelve, of which items 10 and 11 find no room. Each
  // text is different on purpose, since adding a text that is already there doesn't create a
  // second item.
  for (int i = 2; i < 12; ++i) engine_->SetConfig(L"AddOverlay", (L"item " + Decimal(i)).c_str());
  EXPECT_EQ(engine_->GetConfig(L"GetNumberOfOverlays"), L"10") << "an eleventh item is ignored";
  // Items fill the slots in the order they are added, so slot number and text agree.
  EXPECT_EQ(engine_->OverlayText(5), L"item 5");
  EXPECT_EQ(engine_->OverlayText(9), L"item 9");
  // Adding an item must not reset its slot; otherwise the rectangle would be back at its default
  // here.
  EXPECT_EQ(Slot5Rect(*engine_), L"10,10,200,60") << "the sixth item takes the rectangle set before it";
}

// Separates the two things a call does: it stores the pair as text, and it applies the value if
// the key is known. The checks compare the return value, the stored text and the setting, which
// may all differ.
TEST_F(ConfigKeysTest, TheGeneralRulesOfSetConfig) {
  // Remembers the profile before the failing call, so the check further down doesn't depend on
  // what the default is.
  const int profile = engine_->Settings().m_h264Profile;
  EXPECT_EQ(engine_->SetConfig(L"h264profile", L"Main"), E_FAIL) << "keys are case-sensitive";
  EXPECT_NE(LogText().find("WARNING: config id (\"h264profile\") not found!"), std::string::npos);
  EXPECT_EQ(engine_->InternalConfig(L"h264profile"), L"Main") << "the pair is stored all the same";
  // Storing the pair must not reach the real setting, even though the key differs from H264Profile
  // only in case.
  EXPECT_EQ(engine_->Settings().m_h264Profile, profile);
  EXPECT_EQ(engine_->GetConfig(L"h264profile"), L"Main") << "only its stored text answers";
  // Nothing was ever stored under this spelling, and GetState's computed answer isn't used for it
  // either, so the result is empty.
  EXPECT_EQ(engine_->GetConfig(L"gEtStAtE"), L"");

  // A key without a row still fails but can be read back inside the engine. That makes it a way to
  // pass a value that only InternalConfig reads.
  EXPECT_EQ(engine_->SetConfig(L"MaxGraphLatency", L"200"), E_FAIL);
  // The overload with a number as default returns the stored text converted to int.
  EXPECT_EQ(engine_->InternalConfig(L"MaxGraphLatency", 0), 200);

  // One call, three views: the call succeeds, the setting keeps 3 because 9 is out of range, and
  // the stored text is still "9". Code that reads through InternalConfig therefore sees 9 and has
  // to check the range itself.
  EXPECT_EQ(engine_->SetConfig(L"H264Quality", L"9"), S_OK);
  EXPECT_EQ(engine_->Settings().m_h264Quality, 3);
  EXPECT_EQ(engine_->GetConfig(L"H264Quality"), L"9");
  EXPECT_EQ(engine_->InternalConfig(L"H264Quality", 0), 9);

  // Null pointers for both arguments have to come back as a failure, not as a crash.
  EXPECT_EQ(engine_->SetConfig(nullptr, nullptr), E_FAIL);
}

// A host whose event handler calls SetConfig while SetConfig raises a warning.
LONG SetConfigFromTheHandler(LONG_PTR context, BSTR, const wchar_t*) {
  // The context is the engine's address, as given at registration. The key used here is a known
  // one, since an unknown one would raise the warning again from inside the handler and could
  // recurse without end.
  reinterpret_cast<CGraphBuilder*>(context)->SetConfig(L"ReconnectAttempts", L"7");
  return 0;
}

// The outer call is still in progress when the handler calls in again. If SetConfig held a lock
// that the same thread can't take twice while it raises the warning, this test would hang instead
// of failing.
TEST_F(ConfigKeysTest, ASetConfigFromInsideSetConfigRunsOnTheSameThread) {
  const auto context = reinterpret_cast<LONG_PTR>(engine_.get());
  // If the registration failed the handler would never run, and the last check would then fail for
  // the wrong reason, hence the ASSERT.
  ASSERT_GE(RegisterEventCallback(context, SetConfigFromTheHandler), 0);
  // An unknown key is what triggers the warning. The outer call still returns its own failure,
  // whatever the inner call returned.
  EXPECT_EQ(engine_->SetConfig(L"NoKeyOfTheEngine", L"1"), E_FAIL);
  // The handler casts the context back to an engine, so it has to be removed while that engine
  // still exists.
  UnregisterEventCallback(context, SetConfigFromTheHandler);
  // The 7 can only come from the handler, which proves that the inner call ran and took effect.
  EXPECT_EQ(engine_->Settings().m_reconnectAttempts, 7);
}

// Each thread writes one key and reads the one the other writes, so reads and writes of the same
// stored text overlap. Because each key has a single writer, the final values are still
// predictable.
TEST_F(ConfigKeysTest, TwoThreadsSetAndReadKeys) {
  // No ASSERT may stand between here and the join: returning early would destroy a running thread,
  // and std::thread ends the process in that case.
  std::thread other([this] {
    for (int i = 0; i < 200; ++i) {
      engine_->SetConfig(L"ReconnectAttempts", Decimal(i).c_str());
      engine_->GetConfig(L"AudioDelay");
    }
  });
  for (int i = 0; i < 200; ++i) {
    engine_->SetConfig(L"AudioDelay", Decimal(i).c_str());
    engine_->GetConfig(L"ReconnectAttempts");
    // The same text 200 times must leave one item, also while the other thread is changing
    // settings.
    engine_->SetConfig(L"AddOverlay", L"shared");
  }
  // The checks below wait for this, as the other thread's last value is certain only once it has
  // finished. Both loops end at 199.
  other.join();
  EXPECT_EQ(engine_->Settings().m_reconnectAttempts, 199);
  EXPECT_EQ(engine_->Settings().m_audioDelay, 199);
  EXPECT_EQ(engine_->GetConfig(L"GetNumberOfOverlays"), L"1");
}

// These answers are worked out when asked, not read back from stored text, so no SetConfig call
// comes first.
TEST_F(ConfigKeysTest, TheComputedRowsOfGetConfig) {
  char host[100] = {};
  // One byte less than the buffer is offered, so the final zero stays even if the name gets cut;
  // gethostname needn't terminate a name that doesn't fit.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(engine_->GetConfig(L"HostName"), winbase::ToWide(host));

  const std::wstring temporary = engine_->GetConfig(L"TmpPath");
  // The answer ends in a slash, so callers can append a file name directly.
  EXPECT_EQ(temporary, PrivateFolder().wstring() + L"/Low/");
  struct stat info = {};
  // Stat succeeds only if the folder is there, so asking for the path must have created it.
  ASSERT_EQ(stat(winbase::ToNarrow(temporary).c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: 0700 lets only the owner list,
  // enter or write the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Both spellings of the key lead to the same folder.
  EXPECT_EQ(engine_->GetConfig(L"TempPath"), temporary);

  EXPECT_EQ(engine_->GetConfig(L"MonitorResolution"), L"") << "no screen source";
  EXPECT_EQ(engine_->GetConfig(L"VideoWidth"), L"0") << "no capture format set yet";
  // These three come from the settings the whole process shares, so they hold only as long as
  // tests that change them restore them.
  EXPECT_EQ(engine_->GetConfig(L"UseCrossbar"), L"1");
  EXPECT_EQ(engine_->GetConfig(L"CrossbarIn"), L"-1");
  // The key has an answer row even when the output it names doesn't exist.
  EXPECT_EQ(engine_->GetConfig(L"AudioBitrate[1]"), L"-1") << "one output";
}

// Works in a temporary home folder, so the result depends neither on the folders of the user who
// runs the tests nor on their language.
TEST_F(ConfigKeysTest, TheSpecialFoldersComeFromTheUsersFolders) {
  const orvatest::TempDir home{"orva-home"};
  ScopedEnvironment environment;
  // HOME has to be set before the first question, because the $HOME in the file below is resolved
  // against it.
  environment.Set("HOME", home.path().string());
  environment.Set("XDG_CONFIG_HOME", (home.path() / ".config").string());
  // An ofstream doesn't create missing folders, so without this the file below would silently not
  // be written.
  std::filesystem::create_directories(home.path() / ".config");
  // The stream is a temporary that closes at the end of the statement, so the content is on disk
  // before the engine reads it. The dollar sign is written literally; the reader of the file has
  // to expand it, turning "$HOME/films" into the films folder of the temporary home.
  std::ofstream(home.path() / ".config" / "user-dirs.dirs")
      << "XDG_VIDEOS_DIR=\"$HOME/films\"\nXDG_DOCUMENTS_DIR=\"$HOME/papers\"\nXDG_DESKTOP_DIR=\"$HOME/desk\"\n";
  // The last two rows show the fallback: the bare key and one with an unknown ending both answer
  // the desktop folder.
  const struct {
    const wchar_t* key;
    const char* folder;
  } cases[] = {{L"SpecialFolder.MyVideos", "films"},
               {L"SpecialFolder.MyDocuments", "papers"},
               {L"SpecialFolder.Desktop", "desk"},
               {L"SpecialFolder", "desk"},
               {L"SpecialFolderOther", "desk"}};
  for (const auto& c : cases) {
    const std::filesystem::path expected = home.path() / c.folder;
    // Has to come before the check for the folder, because none of the three exists until the
    // engine is asked for it.
    EXPECT_EQ(engine_->GetConfig(c.key), expected.wstring()) << winbase::ToNarrow(c.key);
    EXPECT_TRUE(std::filesystem::is_directory(expected)) << "made when missing";
  }
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// Covers both ends of the key: a device that exists, whose current format is taken over, and an
// index for which there is no device.
TEST_F(ConfigKeysTest, ADevicesPropertyPagesAreAskedForAndItsFormatBecomesTheCaptureSettings) {
  UseSyntheticDevices();
  // Stops the test if the device list is shorter than expected, since the index below would then
  // name no device.
  ASSERT_LT(pattern_, static_cast<int>(engine_->VideoDeviceNames().size()));
  // Clears the width first, so a value above 0 afterwards must have come from the device and not
  // from the defaults.
  engine_->UpdateSettings([](EngineSettings& s) { s.m_videoWidth[0] = 0; });
  EXPECT_EQ(engine_->SetConfig(L"ShowPropertyPageForDevice", Decimal(pattern_).c_str()), S_OK);
  // Order counts as well as presence: the call is logged before the pages are.
  EXPECT_TRUE(InOrder(LogText(), {"calling ShowPropertyPageForDevice", "ShowPropertyPages: ISpecifyPropertyPages"}))
      << LogText();
  EXPECT_GT(engine_->Settings().m_videoWidth[0], 0) << "the device's current format";

  // The number of devices is the first index past the end, as they count from 0.
  const int missing = static_cast<int>(engine_->VideoDeviceNames().size());
  // A known key can fail as well: when its action fails, the result and the warning are the same
  // as for an unknown key, so the message alone doesn't tell a wrong key from a wrong value.
  EXPECT_EQ(engine_->SetConfig(L"ShowPropertyPageForDevice", Decimal(missing).c_str()), E_FAIL);
  EXPECT_NE(LogText().find("WARNING: config id (\"ShowPropertyPageForDevice\") not found!"), std::string::npos);
}

// The counterpart to the VideoWidth check in TheComputedRowsOfGetConfig, which expects 0 as long
// as no format has been set.
TEST_F(ConfigKeysTest, TheCaptureSizeAnswersTheFormatLastSetOnTheDevice) {
  UseSyntheticDevices();
  // Selects the device and the wanted format in one update, so the format check below sees them
  // together.
  engine_->UpdateSettings([&](EngineSettings& s) {
    s.m_videoSource[0] = pattern_;
    s.m_videoWidth[0] = 1280;
    s.m_videoHeight[0] = 720;
    s.m_videoFrameRate[0] = 30;
  });
  // This is the step that puts the format on the device. If it failed, the sizes below would mean
  // nothing, hence the ASSERT.
  ASSERT_EQ(engine_->CheckVideoFormat(), S_OK);
  EXPECT_EQ(engine_->GetConfig(L"VideoWidth"), L"1280");
  EXPECT_EQ(engine_->GetConfig(L"VideoHeight"), L"720");
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// Goes through idle, previewing and torn down, because both keys act differently depending on
// whether a preview is running.
TEST_F(ConfigKeysTest, ThePreviewKeepsItsRendererAndShowsItsSourcesPages) {
  UseSyntheticDevices();
  // The recipe runs when the engine builds its graph, which here happens inside StartPreview. It
  // supplies just a source, and its result decides whether the graph counts as built.
  UseRecipe([this](CGraphBuilder& engine, engine::GraphKind) {
    CComPtr<IBaseFilter> source;
    HRESULT hr = engine.GetCaptureDevice(true, pattern_, &source);
    // The source is added only if it could be opened; otherwise the first error is kept and
    // returned.
    if (SUCCEEDED(hr)) hr = engine.AddFilter(source, L"Video Capture");
    // Registers the filter as the engine's first video source, which lets the property page key
    // find it later. The smart pointer takes a reference of its own, so the filter outlives the
    // local variable.
    engine.GraphInterfaces().m_pVideoSourceFilter[0] = source;
    return hr;
  });
  engine_->UpdateSettings([&](EngineSettings& s) { s.m_videoSource[0] = pattern_; });
  // With no graph there is no source to show pages for, yet the key is known and the call
  // succeeds.
  EXPECT_EQ(engine_->SetConfig(L"ShowPropertyPageVideoSource", L""), S_OK);
  EXPECT_EQ(Count(LogText(), "ShowPropertyPages:"), 0) << "idle: no pages";
  // The log is added to the message, since a failed start is hard to explain from the result code
  // alone.
  ASSERT_EQ(engine_->StartPreview(nullptr), S_OK) << LogText();
  // The call returns without waiting for the pages, so their log line may appear later and has to
  // be polled for.
  EXPECT_EQ(engine_->SetConfig(L"ShowPropertyPageVideoSource", L""), S_OK);
  // The source's pages open on a thread of their own.
  EXPECT_TRUE(orvatest::WaitUntil(
      [&] { return LogText().find("ShowPropertyPages: ISpecifyPropertyPages") != std::string::npos; }));
  // The same call is made again after the graph is gone, which shows that the value is fine and
  // only the timing was wrong.
  engine_->SetConfig(L"UseVideoMixingRenderer9", L"1");
  EXPECT_EQ(engine_->Settings().m_useVideoMixingRenderer9, 0) << "the running preview's renderer stays";
  // Stopping and destroying the graph come before the second attempt, so that no renderer is in
  // use when the setting changes.
  engine_->StopPreview();
  engine_->DestroyGraph();
  engine_->SetConfig(L"UseVideoMixingRenderer9", L"1");
  EXPECT_EQ(engine_->Settings().m_useVideoMixingRenderer9, 1);
}

}  // namespace
}  // namespace enginetest
