/*
 * Holds the rows that describe the engine's settings and the functions that look rows up and apply
 * them. A value being set goes from FindSetConfigRow to SetSettingFromText, which parses the text
 * by the row's form, lets NumberFor adjust or refuse a whole number, and stores it through
 * StoreNumber. A value being read goes from FindAnswerRow to SettingText when the row answers with
 * its own field. ResetSettings walks the same rows to put defaults back. The rows are constant, so
 * the only changing state here is the process-wide object behind SharedSettings; the rest belongs
 * to the EngineSettings the caller passes in.
 */
#include "engine/config/engine_settings_table.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "engine/config/config_values.h"

namespace engine {
namespace {

using S = EngineSettings;
using enum ValueForm;
using enum LoadRule;
using A = KeyAction;
using G = ConfigAnswer;
// Marks a row whose answer is its own field, which SettingText can turn into text; the G:: values
// in the rows stand for answers computed elsewhere. KeyAction and ConfigAnswer are reached through
// the short aliases A and G because they share enumerator names such as kNone and
// kOutputFrameRate, so importing both with using enum would make those names clash. ValueForm and
// LoadRule have no name in common and can be used bare.
constexpr ConfigAnswer kAnswered = ConfigAnswer::kField;

// In the order of the settings groups; a field may have a second row for a
// second key (an alias of SetConfig or of GetConfig).
// clang-format off
constexpr EngineSettingRow kRows[] = {
    // audio
    {.key = L"AudioDelay", .field = Int<&S::m_audioDelay>, .form = kNumber, .load = kInternalConfig,
     .action = A::kAudioDelay, .answer = kAnswered},
    {.field = Int<&S::m_audioVolume>, .value = 100},
    {.key = L"AudioSamplerate", .field = Int<&S::m_audioSampleRate>, .value = 44100, .form = kNumber, .answer = kAnswered},
    {.field = IntArray<&S::m_audioLevel>, .value = 100},
    {.key = L"AudioLatency", .field = Int<&S::m_audioLatency>, .value = -1, .form = kNumber,
     .load = kInternalConfigIfNotNegative, .loadValue = -1, .answer = kAnswered},
    {.key = L"AudioPreview", .field = Int<&S::m_audioPreview>, .value = 1, .form = kNumberInRange, .min = 0, .max = 3,
     .answer = kAnswered},
    {.key = L"AcousticEchoCancelation", .field = Int<&S::m_acousticEchoCancelation>, .form = kNumber, .answer = kAnswered},
    {.key = L"AudioVolumePerSoftware", .field = Int<&S::m_audioVolumePerSoftware>, .form = kNumber},
    {.key = L"AudioMonoOutput", .field = Int<&S::m_audioMonoOutput>, .form = kNumber, .answer = kAnswered},
    {.key = L"AACStereoMode", .field = Int<&S::m_aacStereoMode>, .reset = false, .load = kSet, .loadValue = 2,
     .action = A::kAacStereoMode, .answer = G::kAacStereoMode},

    // capture
    {.field = Int<&S::m_previewEnabled>, .value = 1},
    {.field = IntArray<&S::m_videoSource>},
    {.field = Int<&S::m_audioSource>},
    {.field = IntAt<&S::m_videoWidth, 0>, .value = 320},
    {.key = L"VideoWidth2", .field = IntAt<&S::m_videoWidth, 1>, .answer = kAnswered},
    {.field = IntAt<&S::m_videoHeight, 0>, .value = 240},
    {.key = L"VideoHeight2", .field = IntAt<&S::m_videoHeight, 1>, .answer = kAnswered},
    {.field = RealAt<&S::m_videoFrameRate, 0>, .value = 15.0},
    {.key = L"VideoFrameRate2", .field = RealAt<&S::m_videoFrameRate, 1>, .answer = kAnswered},
    {.key = L"VideoSource2Res", .action = A::kVideoSource2Res},
    {.key = L"VideoSource2Fps", .field = RealAt<&S::m_videoFrameRate, 1>, .reset = false, .form = kReal},
    {.key = L"Colorspace", .field = IntAt<&S::m_colorspace, 0>, .value = -1, .answer = kAnswered},
    {.key = L"VideoSource2Colorspace", .field = IntAt<&S::m_colorspace, 1>, .value = -1, .form = kNumber},
    {.key = L"CaptureRegion", .field = IntArray<&S::m_captureRegion>, .action = A::kCaptureRegion},
    {.field = IntAt<&S::m_captureSourceSize, 0>, .value = 320},
    {.field = IntAt<&S::m_captureSourceSize, 1>, .value = 240},
    {.field = IntArray<&S::m_regionOrigin>},
    {.key = L"RegionOrigin", .action = A::kRegionOrigin},
    {.key = L"PiPRegion", .field = IntArray<&S::m_pipRegion>, .action = A::kPipRegion},
    {.key = L"PiPScale", .field = Int<&S::m_pipScale>, .value = 1, .form = kNumber},
    {.key = L"DeskGrabSurfaceMode", .field = Int<&S::m_captureSurfaceMode>, .value = -1, .form = kNumber},
    // The registry load reads the screen-capture mode from the screen-capture key itself.
    {.key = L"DeskGrabMode", .field = Int<&S::m_captureWindowMode>, .reset = false, .form = kNumber, .answer = kAnswered},
    {.key = L"DeskGrabWindow", .field = Int<&S::m_captureWindow>, .reset = false, .form = kNumber, .load = kSet,
     .action = A::kDeskGrabWindow, .answer = kAnswered},
    {.key = L"DeskGrabWindowIndex", .field = Int<&S::m_captureWindowIndex>, .reset = false, .form = kNumber,
     .load = kSet, .loadValue = -1},
    {.key = L"DeskGrabWindowIndexHighlight", .action = A::kDeskGrabWindowIndexHighlight},
    {.key = L"DeskGrabWindowSelect", .action = A::kDeskGrabWindowSelect},
    {.key = L"DeskGrabRefreshWindowList", .action = A::kDeskGrabRefreshWindowList},
    {.key = L"DeskGrabRefreshWindow", .action = A::kDeskGrabRefreshWindow},
    {.key = L"DeskGrabExcludeOwnApplicationWindow", .action = A::kDeskGrabExcludeOwnApplicationWindow},
    {.field = Int<&S::m_previewWidth>, .reset = false, .load = kSet},
    {.field = Int<&S::m_previewHeight>, .reset = false, .load = kSet},
    {.key = L"PreviewSize", .action = A::kPreviewSize},
    {.key = L"ShowPropertyPageVideoSource", .action = A::kShowPropertyPageVideoSource},
    {.key = L"ShowPropertyPageForDevice", .action = A::kShowPropertyPageForDevice},
    {.field = Int<&S::m_showPropertyPage>},
    {.key = L"MaxGraphLatency", .field = Int<&S::m_maxGraphLatency>, .load = kInternalConfigCurrent},
    {.key = L"SyncUsingStreamOffset", .field = Int<&S::m_syncUsingStreamOffset>, .load = kInternalConfigCurrent},
    {.key = L"StreamOffset", .field = Int<&S::m_streamOffset>, .load = kInternalConfig},
    {.key = L"SkipConfigVideoDevice", .field = Int<&S::m_skipConfigVideoDevice>, .form = kNumber,
     .load = kInternalConfig, .answer = kAnswered},
    {.key = L"AllowClosestMediaTypeForAllGuids", .field = Int<&S::m_allowClosestMediaTypeForAllGuids>, .value = 1,
     .form = kNumber, .load = kInternalConfig, .answer = kAnswered},
    {.key = L"ForceNtscRate", .field = Int<&S::m_forceNtscRate>, .load = kInternalConfigCurrent},
    {.key = L"checkBusyDevices", .field = Int<&S::m_checkBusyDevices>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answer = kAnswered},
    {.key = L"StreamFilesDirectly", .field = Int<&S::m_streamFilesDirectly>, .reset = false, .form = kNumber,
     .answer = kAnswered},
    {.key = L"AddExtraFilter", .action = A::kAddExtraFilter},
    {.key = L"VideoWidth", .answer = G::kVideoWidth},
    {.key = L"VideoHeight", .answer = G::kVideoHeight},
    {.key = L"MonitorResolution", .answer = G::kMonitorResolution},
    // The crossbar routing of the whole process (the registry load sets it too).
    {.key = L"UseCrossbar", .field = Shared<&ProcessSettings::useCrossbar>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .loadValue = 1, .answer = kAnswered},
    {.key = L"CrossbarIn", .field = Shared<&ProcessSettings::crossbarIn>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .loadValue = -1, .answer = kAnswered},
    {.key = L"CrossbarOut", .field = Shared<&ProcessSettings::crossbarOut>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .loadValue = -1, .answer = kAnswered},
    // The echo-cancelling capture's own registry values.
    {.key = L"AEC:AesTimes", .action = A::kEchoCancellationRegistry},
    {.key = L"AEC:Agc", .action = A::kEchoCancellationRegistry},
    {.key = L"AEC:AecEchoLength", .action = A::kEchoCancellationRegistry},

    // processing
    {.field = Int<&S::m_videoEffect>},
    {.key = L"VideoMixer", .field = Int<&S::m_videoMixerKind>, .action = A::kVideoMixer, .answer = kAnswered},
    {.key = L"VideoMixerMode", .field = Int<&S::m_videoMixerMode>, .form = kNumber, .action = A::kVideoMixerModeLine,
     .answer = kAnswered},
    {.field = Int<&S::m_previewUseOriginalSize>},
    {.field = Int<&S::m_keyServerEnabled>},
    {.field = IntArray<&S::m_overlayItemRect>, .value = -1},
    {.key = L"OverlayOrigin", .action = A::kOverlayOrigin},
    {.key = L"OverlayRect", .action = A::kOverlayRect},
    {.key = L"AddOverlay", .action = A::kAddOverlay},
    {.key = L"RefreshOverlayItem", .action = A::kRefreshOverlayItem},
    {.key = L"RefreshOverlaysInterval", .field = Int<&S::m_refreshOverlaysInterval>, .reset = false,
     .action = A::kRefreshOverlaysInterval},
    {.key = L"GetNumberOfOverlays", .answer = G::kNumberOfOverlays},
    {.key = L"OverlayTextColor", .field = Int<&S::m_overlayTextColor>, .value = -1, .form = kHexNumber},
    {.key = L"OverlayBackgroundColor", .field = Int<&S::m_overlayBackgroundColor>, .value = -1, .form = kHexNumber},
    {.key = L"OverlaySkipColor", .field = Int<&S::m_overlaySkipColor>, .value = -1, .form = kHexNumber},
    {.key = L"OverlayAlpha", .field = Real<&S::m_overlayAlpha>, .value = 0.5, .form = kReal},
    {.key = L"UseOverlayFilterAlways", .field = Int<&S::m_useOverlayFilterAlways>, .form = kNumber},
    {.key = L"DecoderColorConverter", .field = Int<&S::m_decoderColorConverter>, .value = 1, .form = kNumberInRange,
     .min = 0, .max = 2},
    {.key = L"Win8InfTee", .field = Int<&S::m_win8InfTee>, .value = 1, .form = kNumber},
    {.key = L"UseRotation", .field = Int<&S::m_useRotation>, .form = kNumber},
    {.key = L"RotateDegrees", .field = Int<&S::m_rotateDegrees>, .form = kNumber, .action = A::kRotateDegrees},
    {.field = IntArray<&S::m_regionFrameSize>},
    {.key = L"ResizeMode", .field = Int<&S::m_resizeMode>, .reset = false, .form = kNumber, .load = kSet,
     .answer = kAnswered},

    // preview
    {.key = L"UseVideoMixingRenderer9", .field = Int<&S::m_useVideoMixingRenderer9>, .action = A::kUseVideoMixingRenderer9},
    {.key = L"UseSampleGrabber", .field = Int<&S::m_useSampleGrabber>, .form = kZeroOutsideRange, .min = 1, .max = 2},
    {.key = L"SampleGrabberRGB32", .field = Int<&S::m_sampleGrabberRGB32>, .form = kNumber},

    // encoder
    {.field = Int<&S::m_videoBitrate>},
    {.key = L"WmvCodecIndex", .field = Int<&S::m_wmvCodecIndex>, .value = 5, .form = kNumber},
    {.key = L"H264Profile", .field = Int<&S::m_h264Profile>, .reset = false, .load = kInternalConfig,
     .action = A::kH264Profile, .answer = kAnswered},
    {.key = L"RateControl", .field = Int<&S::m_rateControl>, .reset = false, .form = kNumber, .load = kInternalConfig,
     .answer = kAnswered},
    {.key = L"CbrPadding", .field = Int<&S::m_cbrPadding>, .reset = false, .form = kNumber, .load = kInternalConfig,
     .answer = kAnswered},
    {.key = L"H264AdaptiveQuant", .field = Int<&S::m_h264AdaptiveQuant>, .reset = false, .form = kNumberInRange,
     .min = 0, .max = 1, .load = kInternalConfig, .answer = kAnswered},
    {.key = L"H264MinimumQuant", .field = Int<&S::m_h264MinimumQuant>, .reset = false, .form = kZeroOutsideRange,
     .min = 1, .max = 51, .load = kInternalConfig, .answer = kAnswered},
    {.key = L"H264MaximumQuant", .field = Int<&S::m_h264MaximumQuant>, .reset = false, .form = kZeroOutsideRange,
     .min = 1, .max = 51, .load = kInternalConfig, .answer = kAnswered},
    {.key = L"H264Level", .field = Int<&S::m_h264Level>, .reset = false, .form = kNumberInRange, .min = 10, .max = 51,
     .load = kInternalConfig, .loadValue = 30, .answer = kAnswered},
    {.key = L"H264Quality", .field = Int<&S::m_h264Quality>, .reset = false, .form = kNumberInRange, .min = 0, .max = 6,
     .load = kInternalConfig, .loadValue = 3, .answer = kAnswered},
    {.key = L"H264ReferenceFrames", .field = Int<&S::m_h264ReferenceFrames>, .reset = false, .form = kNumberInRange,
     .min = 0, .max = 5, .load = kInternalConfig, .answer = kAnswered},
    {.key = L"DeinterlacingMode", .field = Int<&S::m_deinterlacingMode>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answer = kAnswered},
    {.key = L"DeinterlacingMethod", .field = Int<&S::m_deinterlacingMethod>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answer = kAnswered},
    {.key = L"ThreadingMode", .field = Int<&S::m_threadingMode>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answer = kAnswered},
    {.key = L"Flash11Buffer0Compatible", .field = Int<&S::m_threadingMode>, .reset = false, .form = kNumber,
     .answer = kAnswered},
    {.key = L"H264FrameDistanceMode", .field = Int<&S::m_h264FrameDistanceMode>, .form = kNumber,
     .load = kInternalConfig, .answer = kAnswered},
    {.key = L"H264IFrameDistance", .field = Int<&S::m_h264IFrameDistance>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .loadValue = 50, .answer = kAnswered},
    {.key = L"H264PFrameDistance", .field = Int<&S::m_h264PFrameDistance>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answer = kAnswered},
    {.key = L"MPEGIFrameDistance", .field = Int<&S::m_mpegIFrameDistance>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .loadValue = 15, .answer = kAnswered},
    {.key = L"MPEGPFrameDistance", .field = Int<&S::m_mpegPFrameDistance>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answer = kAnswered},
    {.key = L"H264VlcMode", .field = Int<&S::m_h264VlcMode>, .reset = false, .form = kNumber, .load = kInternalConfig,
     .answer = kAnswered},
    {.key = L"EncoderType", .field = Int<&S::m_encoderType>, .reset = false, .form = kNumber, .load = kInternalConfig,
     .answer = kAnswered},
    // The first two outputs' own fields.
    {.key = L"OutputFrameRate", .action = A::kOutputFrameRate, .answer = G::kOutputFrameRate},
    {.key = L"AudioBitrate", .action = A::kAudioBitrateOfOutput0, .answer = G::kAudioBitrateOfOutput0},
    {.key = L"AudioBitrate[0]", .action = A::kAudioBitrateOfOutput0, .answer = G::kAudioBitrateOfOutput0},
    {.key = L"AudioBitrate[1]", .action = A::kAudioBitrateOfOutput1, .answer = G::kAudioBitrateOfOutput1},

    // MP4
    {.key = L"MP4MuxMode", .field = Int<&S::m_mp4MuxMode>, .form = kNumber, .answer = kAnswered},
    {.key = L"MP4SegmentDuration", .field = Int<&S::m_mp4SegmentDuration>, .form = kNumber, .answer = kAnswered},
    {.key = L"MP4MuxerFastStart", .field = Int<&S::m_mp4MuxerFastStart>, .form = kNumber, .answer = kAnswered},
    {.key = L"MP4MuxerFilenameMode", .field = Int<&S::m_mp4MuxerFilenameMode>, .value = 2, .form = kNumber,
     .answer = kAnswered},
    {.key = L"Mp4RecordOnTheFly", .field = Int<&S::m_mp4RecordOnTheFly>, .form = kNumber},
    {.key = L"Mp4RecordOnTheFlyControl", .field = Int<&S::m_mp4RecordOnTheFlyControl>, .form = kNumber,
     .action = A::kMp4RecordOnTheFlyControl},
    {.key = L"Mp4RecordOnTheFlyChangeName", .action = A::kMp4RecordOnTheFlyChangeName},
    {.key = L"MP4WriteTimecode", .field = Int<&S::m_mp4WriteTimecode>, .form = kNumber, .answer = kAnswered},
    {.key = L"Mp4ResyncVideoToAudioSamples", .field = Int<&S::m_mp4ResyncVideoToAudioSamples>, .form = kNumber},
    {.field = Int<&S::m_fileDurationLimit>},

    // network
    {.key = L"OutBufferSize", .field = Int<&S::m_outBufferSize>, .value = -1, .form = kNumber, .answer = kAnswered},
    {.key = L"OutPacketSize", .field = Int<&S::m_outPacketSize>, .value = -1, .form = kNumber, .answer = kAnswered},
    {.key = L"UDPPacketSize", .field = Int<&S::m_udpPacketSize>, .value = -1, .form = kNumber},
    {.key = L"SocketBufferSize", .field = Int<&S::m_socketBufferSize>, .value = -1, .form = kNumber, .answer = kAnswered},
    {.key = L"TcpNoDelay", .field = Int<&S::m_tcpNoDelay>, .form = kNumber, .answer = kAnswered},
    {.key = L"TcpSendTimeout", .field = Int<&S::m_tcpSendTimeout>, .form = kNumber, .answer = kAnswered},
    {.key = L"TcpReceiveTimeout", .field = Int<&S::m_tcpReceiveTimeout>, .form = kNumber, .answer = kAnswered},
    {.key = L"TcpConnectTimeout", .field = Int<&S::m_tcpConnectTimeout>, .form = kNumber, .answer = kAnswered},
    {.key = L"RTMPWriteTimecode", .field = Int<&S::m_rtmpWriteTimecode>, .form = kNumber, .answer = kAnswered},
    {.key = L"SendTimecode", .field = Int<&S::m_rtmpWriteTimecode>, .reset = false, .answer = kAnswered},
    {.key = L"UseSystemTimeAsTimecode", .field = Int<&S::m_useSystemTimeAsTimecode>, .form = kNumber,
     .answer = kAnswered},
    {.key = L"LiveMode", .field = Int<&S::m_liveMode>, .form = kNumber},
    {.key = L"TimecodeInterval", .field = Int<&S::m_timecodeInterval>, .value = 1000, .form = kNumber,
     .answer = kAnswered},
    {.key = L"GetRtmpTimeForConnectionResponse", .field = Int<&S::m_timeForConnectionResponse>, .answer = kAnswered},
    {.key = L"RTMPPublishMode", .field = Int<&S::m_rtmpPublishMode>, .form = kNumber, .answer = kAnswered},
    {.key = L"RTMPAllowFallbackPorts", .field = Int<&S::m_rtmpAllowFallbackPorts>, .form = kNumber,
     .action = A::kFallbackPortsLine, .answer = kAnswered},
    {.key = L"RTMPAllowFallbackTunnelPorts", .field = Int<&S::m_rtmpAllowFallbackTunnelPorts>, .form = kNumber,
     .action = A::kFallbackTunnelPortsLine, .answer = kAnswered},
    {.key = L"RTMPBufferOverflowMode", .field = Int<&S::m_rtmpBufferOverflowMode>, .form = kNumberInRange, .min = 0,
     .max = 1, .action = A::kBufferOverflowModeLine},
    {.key = L"ForceRtmpReconnect", .action = A::kForceRtmpReconnect},
    {.key = L"UseTcpSniffing", .field = Int<&S::m_useTcpSniffing>, .form = kNumber, .answer = kAnswered},
    {.key = L"UdpFormat", .field = Int<&S::m_udpFormat>, .form = kNonZeroIsOne, .answer = kAnswered},
    {.key = L"StartStreamingWithAllSinks", .field = Int<&S::m_startStreamingWithAllSinks>, .form = kNumber},
    {.key = L"RTSPSinkMode", .field = Int<&S::m_rtspSinkMode>, .value = 1, .form = kNumber, .answer = kAnswered},
    {.key = L"RTSPSinkWriteSDP", .field = Int<&S::m_rtspSinkWriteSdp>, .form = kNumber, .answer = kAnswered},
    {.key = L"RTSPSinkSDPFolder", .field = Text<&S::m_rtspSinkSdpFolder>, .form = kTextIfNotEmpty, .answer = kAnswered},
    {.key = L"HLSMaxSegmentLength", .field = Int<&S::m_hlsMaxSegmentLength>, .value = 10, .form = kNumberInRange,
     .min = 0, .max = 180},
    {.key = L"HLSMaxNumberOfSegments", .field = Int<&S::m_hlsMaxNumberOfSegments>, .form = kZeroOrAtLeast, .min = 10},
    {.key = L"HLSDelayOfSegments", .field = Int<&S::m_hlsDelayOfSegments>, .form = kNumber},
    {.key = L"HLSWritePlaylistWithAllChunks", .field = Int<&S::m_hlsWritePlaylistWithAllChunks>,
     .form = kNumberInRange, .min = 0, .max = INT_MAX},
    {.key = L"HLSMaxNumberOfChunksInPlaylist", .field = Int<&S::m_hlsMaxNumberOfChunksInPlaylist>, .value = 1000,
     .form = kNumberInRange, .min = 1, .max = INT_MAX},
    {.key = L"Auth", .field = Text<&S::m_auth>, .reset = false, .form = kText, .load = kSet, .answer = kAnswered},
    {.key = L"AllowDomain", .field = Text<&S::m_allowDomain>, .reset = false, .form = kText, .load = kSet,
     .answer = kAnswered},
    {.key = L"RtmpClientAgentString", .field = Text<&S::m_rtmpClientAgentString>, .reset = false,
     .form = kTextIfNotEmpty},
    {.key = L"RtmpUrlDelimiter", .field = Text<&S::m_rtmpUrlDelimiter>, .reset = false, .form = kText},

    // reconnect
    {.key = L"ReconnectPeriod", .field = Int<&S::m_reconnectPeriod>, .value = 5000, .form = kNumberWithFloor,
     .min = 100, .answer = kAnswered},
    {.key = L"ReconnectInterval", .field = Int<&S::m_reconnectPeriod>, .reset = false, .form = kNumberWithFloor,
     .min = 100},
    {.key = L"ReconnectAttempts", .field = Int<&S::m_reconnectAttempts>, .value = 5, .form = kNumber, .answer = kAnswered},
    {.key = L"UseInternalReconnect", .field = Int<&S::m_useInternalReconnect>, .value = 1, .form = kNumber,
     .answer = kAnswered},
    {.key = L"UseUnlimitedReconnect", .field = Int<&S::m_useUnlimitedReconnect>, .form = kNumber, .answer = kAnswered},
    {.key = L"UseReconnectOnStart", .field = Int<&S::m_useReconnectOnStart>, .form = kNumber},

    // threads
    {.key = L"CPULoadInterval", .field = Int<&S::m_cpuLoadInterval>, .action = A::kCpuLoadInterval},
    {.key = L"CpuLoad", .answer = G::kCpuLoad},

    // adaptive bitrate
    {.key = L"AutoApplyAdaptiveBitrate", .field = Int<&S::m_autoApplyAdaptiveBitrate>, .form = kNumber,
     .action = A::kAutoApplyAdaptiveBitrate, .answer = kAnswered},
    {.field = Int<&S::m_savedAutoApplyAdaptiveBitrate>},
    {.field = Int<&S::m_sniffingFallback>},
    {.key = L"NumberOfSamplesToUse", .field = Int<&S::m_numberOfSamplesToUse>, .value = 5, .form = kNumber,
     .answer = kAnswered},
    {.key = L"BufferFillnessLimitIncBitrate", .field = Real<&S::m_bufferFillnessLimitIncBitrate>, .value = 0.05,
     .form = kReal, .answer = kAnswered},
    {.key = L"BufferFillnessLimitDecBitrate", .field = Real<&S::m_bufferFillnessLimitDecBitrate>, .value = 0.1,
     .form = kReal, .answer = kAnswered},
    {.key = L"DesiredBufferFillness", .field = Real<&S::m_desiredBufferFillness>, .value = 0.075, .form = kReal,
     .answer = kAnswered},
    {.key = L"MinimumBitrate", .field = Int<&S::m_minimumBitrate>, .value = 50000, .form = kNumber, .answer = kAnswered},
    {.key = L"StartBitrate", .field = Int<&S::m_startBitrate>, .value = 150000, .form = kNumber, .answer = kAnswered},
    {.key = L"RTTLimitFactor", .field = Real<&S::m_rttLimitFactor>, .value = 3.0, .form = kReal, .answer = kAnswered},
    {.key = L"AdaptiveRateRestartPercentage", .field = Int<&S::m_adaptiveRateRestartPercentage>, .value = 50,
     .answer = kAnswered},

    // remote control
    {.key = L"RemoteControl", .field = Int<&S::m_remoteControl>, .form = kNonZeroIsOne, .answer = kAnswered},
    {.key = L"RemoteControlPort", .field = Int<&S::m_remoteControlPort>, .value = 17600, .form = kNumber,
     .answer = kAnswered},
    {.key = L"RemotePort", .field = Int<&S::m_remoteControlPort>, .reset = false, .answer = kAnswered},
    {.key = L"RemoteSendAudioLevelInterval", .field = Int<&S::m_remoteSendAudioLevelInterval>, .value = 100,
     .form = kNumberWithFloor, .min = 50},
    {.key = L"RemoteIP", .field = Text<&S::m_remoteIP>, .form = kTextIfNotEmpty},
    {.key = L"XMLPath", .field = Text<&S::m_xmlPath>, .reset = false, .form = kTextIfNotEmpty},

    // engine
    {.key = L"LockGraph", .field = Int<&S::m_lockGraph>, .form = kNumber},
    {.key = L"StartStopWithoutDestroyingGraph", .field = Int<&S::m_startStopWithoutDestroyingGraph>, .form = kNumber},
    {.key = L"UseSourceBridge", .field = Int<&S::m_useSourceBridge>, .form = kNumber},
    {.key = L"SwitchToLiveSourceOnErrorAbort", .field = Int<&S::m_switchToLiveSourceOnErrorAbort>, .form = kNumber},
    {.key = L"ForceControlWindow", .field = Int<&S::m_forceControlWindow>, .reset = false, .form = kOneElseZero,
     .answer = kAnswered},
    {.key = L"LoadLibraryPathFallback", .field = Int<&S::m_loadLibraryPathFallback>, .reset = false, .form = kNumber,
     .load = kSet},
    {.key = L"ProfileDescription", .field = Text<&S::m_profileDescription>, .form = kText, .answer = kAnswered},
    {.key = L"LastFileBrowserDialogPath", .field = Text<&S::m_lastFileBrowserDialogPath>, .answer = kAnswered},
    {.key = L"LoadLibraryPath", .field = Text<&S::m_loadLibraryPath>, .reset = false, .action = A::kLoadLibraryPath},
    {.key = L"GetState", .answer = G::kGetState},
    {.key = L"StreamTime", .answer = G::kStreamTime},
    {.key = L"HostName", .answer = G::kHostName},
    {.key = L"TmpPath", .answer = G::kTmpPath},
    {.key = L"TempPath", .answer = G::kTmpPath},
    {.key = L"SpecialFolder", .answer = G::kSpecialFolder},
    {.key = L"LatestRelease", .answer = G::kLatestRelease},
    {.key = L"CheckUpdate", .answer = G::kCheckUpdate},

    // outputs
    {.field = Int<&S::m_destinationPort>, .value = 1234},
    {.field = Int<&S::m_audioEnabled>, .value = 1},
    {.field = Int<&S::m_udpOutput>},
    {.field = Int<&S::m_wmHttpDestination>},
    {.field = Int<&S::m_wmvProfile>, .value = 2},
    {.field = Int<&S::m_wmvSdkVersion>, .value = 0x00090000},
};
// clang-format on

void ResetRow(const EngineSettingRow& row, EngineSettings& settings) {
  // Rows without a field have nothing to reset, yet they arrive here because reset is true unless
  // a row says otherwise; HostName is one. Shared fields are left out because they belong to the
  // whole process: resetting one engine's settings must not change the crossbar routing of the
  // others. The shared rows also carry reset = false, so this check holds even if a new one
  // forgets it.
  if (std::holds_alternative<std::monostate>(row.field) || std::holds_alternative<SharedIntField>(row.field)) return;
  // Defaults of all number kinds share one double, which holds every 32-bit int exactly, so the
  // cast back loses nothing for whole defaults such as -1 or 0x00090000. A fractional default on
  // an Int row would be cut toward zero: 0.5 would be stored as 0. Fractions therefore belong on
  // Real rows.
  if (const auto* field = std::get_if<IntField>(&row.field)) {
    *(*field)(settings) = static_cast<int>(row.value);
  } else if (const auto* real = std::get_if<RealField>(&row.field)) {
    *(*real)(settings) = row.value;
  } else if (const auto* text = std::get_if<TextField>(&row.field)) {
    *(*text)(settings) = row.text ? row.text : L"";
  } else {
    // The array accessor is the one alternative left at this point, and std::get throws
    // std::bad_variant_access for anything else, so a new kind of field needs its own branch
    // above. The span covers the whole member, so one default reaches each element: every
    // m_audioLevel entry becomes 100 and every int in m_overlayItemRect becomes -1.
    std::ranges::fill(std::get<IntArrayField>(row.field)(settings), static_cast<int>(row.value));
  }
}

// The number a form stores for N, or none when the field keeps its value.
std::optional<int> NumberFor(const EngineSettingRow& row, int n) {
  // Only the whole-number forms have a case. A new one has to be added here as well as to the
  // enum, because the default branch turns an unlisted form into "keep the field" while
  // SetSettingFromText still reports true for it.
  switch (row.form) {
    case kNumber: return n;
    case kNumberInRange:
      // Both limits are allowed values. For DecoderColorConverter, with the range 0 to 2, the
      // number 2 is stored while 3 or -1 leaves the earlier value in place. The number is refused,
      // not clamped to the nearest limit.
      if (n < row.min || n > row.max) return std::nullopt;
      return n;
    // Too small a number is raised instead of refused, and there is no upper limit.
    // ReconnectPeriod has the floor 100, so 50 is stored as 100 and 7000 stays 7000. Zero and
    // negative numbers end up at the floor too.
    case kNumberWithFloor: return std::max(n, row.min);
    // Unlike kNumberInRange, a number outside the limits overwrites the earlier value. With
    // H264MinimumQuant and its range 1 to 51, the number 30 is stored as 30, but 52 becomes 0 even
    // if the field held 30 before. Zero lies below that range and so also gives 0.
    case kZeroOutsideRange: return n >= row.min && n <= row.max ? n : 0;
    // Negative numbers count as set too: for UdpFormat, -3 and 7 are both stored as 1. The field
    // can thus be compared with 1 after a SetConfig call.
    case kNonZeroIsOne: return n != 0 ? 1 : 0;
    // Stricter than kNonZeroIsOne: for ForceControlWindow, 2 and -1 are stored as 0, and 1 is the
    // only number that switches the field on.
    case kOneElseZero: return n == 1 ? 1 : 0;
    case kZeroOrAtLeast:
      // Zero is let through although it lies below min, while the numbers between are refused.
      // HLSMaxNumberOfSegments has min 10, so 0 and 12 are stored, and 5 or -1 leaves the field as
      // it was. Without the test for zero, a caller could not set the field back to 0.
      if (n != 0 && n < row.min) return std::nullopt;
      return n;
    // The text, real and hexadecimal forms have cases of their own in SetSettingFromText and do
    // not get this far. Should one be passed anyway, it changes nothing.
    default: return std::nullopt;
  }
}

}  // namespace

// The one object behind every Shared field accessor. Each call returns the same reference, so a
// number stored through one engine's settings is seen by all engines in the process. The rows hold
// the accessor's address, not the object's, which lets the table be constexpr although this object
// is not built until it is needed.
ProcessSettings& SharedSettings() {
  // A function-local static is built on the first call, and the language makes that safe when
  // several threads arrive together. Its starting values are those in ProcessSettings, 1 for
  // useCrossbar and -1 for the two crossbar pins; ResetSettings does not bring them back later.
  static ProcessSettings settings;
  return settings;
}

// The span views the constant table directly, so it stays valid for the life of the program and
// nothing is copied. It includes rows with a null key and rows without a field, so a caller that
// walks it has to check key and field before using them.
std::span<const EngineSettingRow> EngineSettingRows() { return kRows; }

// Looks at every row that has a key, whatever the key can be used for. CpuLoad is found here
// although SetConfig cannot set it, so a match does not mean that the row takes a value or gives
// an answer; FindSetConfigRow and FindAnswerRow test for that.
const EngineSettingRow* FindSettingRow(std::wstring_view key) {
  for (const EngineSettingRow& row : kRows) {
    // The null test has to come first: comparing a string view with a null wchar_t pointer would
    // build a view from that pointer, which is undefined behaviour. Many rows, such as the one for
    // m_audioVolume, have no key.
    if (row.key && key == row.key) return &row;
  }
  // The caller gets null for an unknown key and also for one that differs only in case: audiodelay
  // does not match AudioDelay.
  return nullptr;
}

// Settles which rows SetConfig can use, so FindSetConfigRow needs no rule of its own. Having a
// field is not enough: VideoWidth2 has a field and an answer but neither form nor action, so it
// can be read and not set. The action alone is enough, as for AddOverlay, which has no field at
// all.
bool IsSetConfigKey(const EngineSettingRow& row) {
  return row.key && (row.form != ValueForm::kNone || row.action != KeyAction::kNone);
}

// Skips rows that are there just for reading or loading, so VideoWidth, which has an answer and
// nothing else, gives null here while FindAnswerRow finds it. The row returned may have a form, an
// action or both; with an action alone, SetSettingFromText returns false for it.
const EngineSettingRow* FindSetConfigRow(std::wstring_view key) {
  for (const EngineSettingRow& row : kRows) {
    // IsSetConfigKey runs first because it also rejects a null key, which must not reach the
    // comparison.
    if (IsSetConfigKey(row) && key == row.key) return &row;
  }
  return nullptr;
}

// Returns the first row in table order that answers the key. Aliases work by having rows of their
// own: TmpPath and TempPath are two rows with the same answer, and RemotePort reads the same field
// as RemoteControlPort.
const EngineSettingRow* FindAnswerRow(std::wstring_view key) {
  for (const EngineSettingRow& row : kRows) {
    // Keys that can be set but not read are passed over here, so AudioVolumePerSoftware gives null
    // even though SetConfig accepts it. The null test also protects the two comparisons below.
    if (!row.key || row.answer == ConfigAnswer::kNone) continue;
    if (key == row.key) return &row;
    // This one answer matches by prefix, so a key made of SpecialFolder and further text still
    // finds the row. The caller has to keep the full key, since the row holds only the common
    // beginning. A row placed after this one whose key also begins with SpecialFolder could never
    // be reached, so it would have to stand earlier in the table.
    if (row.answer == ConfigAnswer::kSpecialFolder && key.starts_with(row.key)) return &row;
  }
  return nullptr;
}

// Stores the number as it is, with no range check; SetSettingFromText applies the row's limits
// before it calls this. The row must hold a single int, in the record or in the process. For a
// real, text, array or empty field std::get throws std::bad_variant_access, so a row such as Auth,
// whose load rule is kSet but whose field is a text, cannot be passed here.
void StoreNumber(const EngineSettingRow& row, int value, EngineSettings& settings) {
  // Shared fields are stored atomically, so other engines can read them at the same time without a
  // lock. The other branch is a plain write into the record and relies on the caller's guard.
  if (const auto* shared = std::get_if<SharedIntField>(&row.field)) {
    (*shared)()->store(value);
  } else {
    *std::get<IntField>(row.field)(settings) = value;
  }
}

// Leaves untouched every row marked reset = false. That covers fields whose value should outlive a
// reset or is set by the registry load afterwards, and second keys of a field that another row
// already resets.
void ResetSettings(EngineSettings& settings) {
  for (const EngineSettingRow& row : kRows) {
    // An alias row must have reset = false, since the rows run in order and the last write wins.
    // ReconnectPeriod sets m_reconnectPeriod to 5000; the ReconnectInterval row comes later and
    // names the same field with the default 0, so without the flag the reset would end with 0.
    if (row.reset) ResetRow(row, settings);
  }
}

// The result tells whether the row has a form, not whether the field changed: a refused number or
// an ignored empty text still returns true. A caller that needs to know whether the value was
// taken has to compare the field itself. The form and the kind of field must agree, because
// std::get throws when, for example, a kReal row names an Int field.
bool SetSettingFromText(const EngineSettingRow& row, std::wstring_view value, EngineSettings& settings) {
  switch (row.form) {
    // Rows that work through their action alone end here, for example CaptureRegion: it has a
    // field, but the text is left for the action to read. The settings are not touched.
    case ValueForm::kNone: return false;
    case kReal: *std::get<RealField>(row.field)(settings) = ReadRealNumber(value); return true;
    case kText: *std::get<TextField>(row.field)(settings) = value; return true;
    case kTextIfNotEmpty:
      // Returning true for an empty text keeps it apart from a row without a form. For RemoteIP an
      // empty value leaves the address already stored, whereas ProfileDescription uses kText and
      // is cleared by the same input.
      if (!value.empty()) *std::get<TextField>(row.field)(settings) = value;
      return true;
    case kHexNumber:
      // Text that does not read as a hexadecimal number gives no value, and the field keeps what
      // it had, which after a reset is -1 for the overlay colours. The form's min and max are not
      // looked at.
      if (const std::optional<int> hex = ReadHexNumber(value)) StoreNumber(row, *hex, settings);
      return true;
    default:
      // All whole-number forms share this path: the text is read once, then NumberFor decides what
      // is stored. For HLSMaxSegmentLength, with the range 0 to 180, the text 200 is read as 200,
      // NumberFor returns nothing, and the field stays at its default 10; the text 30 is stored as
      // 30.
      if (const std::optional<int> n = NumberFor(row, ReadWholeNumber(value))) StoreNumber(row, *n, settings);
      return true;
  }
}

// Takes the settings by non-const reference only because the field accessors do; nothing is
// written. The text is built from the kind of field and not from the row's form, so an overlay
// colour that is set in hexadecimal is read back in decimal.
std::wstring SettingText(const EngineSettingRow& row, EngineSettings& settings) {
  std::wstring text;
  if (const auto* field = std::get_if<IntField>(&row.field)) {
    IntToWString(*(*field)(settings), text);
  } else if (const auto* real = std::get_if<RealField>(&row.field)) {
    // Reals are written with five decimals, so the default 0.075 of DesiredBufferFillness reads
    // 0.07500, and digits beyond the fifth are lost when the text is set again.
    DoubleToWString(*(*real)(settings), text);
  } else if (const auto* stored = std::get_if<TextField>(&row.field)) {
    // Copies the string, so the result stays valid after the caller gives up its guard on the
    // settings.
    text = *(*stored)(settings);
  } else if (const auto* shared = std::get_if<SharedIntField>(&row.field)) {
    // The value is loaded once from the process-wide atomic, so the settings passed in play no
    // part in the answer and two engines read the same number.
    IntToWString((*shared)()->load(), text);
  }
  // Still empty for a row without a field, such as HostName, and for an array field, such as
  // CaptureRegion. An empty result can also be a text field that holds nothing, so it does not by
  // itself show that the row has no value; the caller should look at row.answer first.
  return text;
}

}  // namespace engine
