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

// In the order of the settings groups; a field may have a second row for a
// second key (an alias of SetConfig or of GetConfig).
// clang-format off
constexpr EngineSettingRow kRows[] = {
    // audio
    {.key = L"AudioDelay", .field = Int<&S::m_audioDelay>, .form = kNumber, .load = kInternalConfig, .answered = true},
    {.field = Int<&S::m_audioVolume>, .value = 100},
    {.key = L"AudioSamplerate", .field = Int<&S::m_audioSampleRate>, .value = 44100, .form = kNumber, .answered = true},
    {.field = IntArray<&S::m_audioLevel>, .value = 100},
    {.key = L"AudioLatency", .field = Int<&S::m_audioLatency>, .value = -1, .form = kNumber,
     .load = kInternalConfigIfNotNegative, .loadValue = -1, .answered = true},
    {.key = L"AudioPreview", .field = Int<&S::m_audioPreview>, .value = 1, .form = kNumberInRange, .min = 0, .max = 3,
     .answered = true},
    {.key = L"AcousticEchoCancelation", .field = Int<&S::m_acousticEchoCancelation>, .form = kNumber, .answered = true},
    {.key = L"AudioVolumePerSoftware", .field = Int<&S::m_audioVolumePerSoftware>, .form = kNumber},
    {.key = L"AudioMonoOutput", .field = Int<&S::m_audioMonoOutput>, .form = kNumber, .answered = true},
    {.field = Int<&S::m_aacStereoMode>, .reset = false, .load = kSet, .loadValue = 2},

    // capture
    {.field = Int<&S::m_previewEnabled>, .value = 1},
    {.field = IntArray<&S::m_videoSource>},
    {.field = Int<&S::m_audioSource>},
    {.field = IntAt<&S::m_videoWidth, 0>, .value = 320},
    {.key = L"VideoWidth2", .field = IntAt<&S::m_videoWidth, 1>, .answered = true},
    {.field = IntAt<&S::m_videoHeight, 0>, .value = 240},
    {.key = L"VideoHeight2", .field = IntAt<&S::m_videoHeight, 1>, .answered = true},
    {.field = RealAt<&S::m_videoFrameRate, 0>, .value = 15.0},
    {.key = L"VideoFrameRate2", .field = RealAt<&S::m_videoFrameRate, 1>, .answered = true},
    {.key = L"VideoSource2Fps", .field = RealAt<&S::m_videoFrameRate, 1>, .reset = false, .form = kReal},
    {.key = L"Colorspace", .field = IntAt<&S::m_colorspace, 0>, .value = -1, .answered = true},
    {.key = L"VideoSource2Colorspace", .field = IntAt<&S::m_colorspace, 1>, .value = -1, .form = kNumber},
    {.field = IntArray<&S::m_captureRegion>},
    {.field = IntAt<&S::m_captureSourceSize, 0>, .value = 320},
    {.field = IntAt<&S::m_captureSourceSize, 1>, .value = 240},
    {.field = IntArray<&S::m_regionOrigin>},
    {.field = IntArray<&S::m_pipRegion>},
    {.key = L"PiPScale", .field = Int<&S::m_pipScale>, .value = 1, .form = kNumber},
    {.key = L"DeskGrabSurfaceMode", .field = Int<&S::m_captureSurfaceMode>, .value = -1, .form = kNumber},
    // The registry load reads the screen-capture mode from the screen-capture key itself.
    {.key = L"DeskGrabMode", .field = Int<&S::m_captureWindowMode>, .reset = false, .form = kNumber, .answered = true},
    {.key = L"DeskGrabWindow", .field = Int<&S::m_captureWindow>, .reset = false, .load = kSet, .answered = true},
    {.key = L"DeskGrabWindowIndex", .field = Int<&S::m_captureWindowIndex>, .reset = false, .form = kNumber,
     .load = kSet, .loadValue = -1},
    {.field = Int<&S::m_previewWidth>, .reset = false, .load = kSet},
    {.field = Int<&S::m_previewHeight>, .reset = false, .load = kSet},
    {.field = Int<&S::m_showPropertyPage>},
    {.key = L"MaxGraphLatency", .field = Int<&S::m_maxGraphLatency>, .load = kInternalConfigCurrent},
    {.key = L"SyncUsingStreamOffset", .field = Int<&S::m_syncUsingStreamOffset>, .load = kInternalConfigCurrent},
    {.key = L"StreamOffset", .field = Int<&S::m_streamOffset>, .load = kInternalConfig},
    {.key = L"SkipConfigVideoDevice", .field = Int<&S::m_skipConfigVideoDevice>, .form = kNumber,
     .load = kInternalConfig, .answered = true},
    {.key = L"AllowClosestMediaTypeForAllGuids", .field = Int<&S::m_allowClosestMediaTypeForAllGuids>, .value = 1,
     .form = kNumber, .load = kInternalConfig, .answered = true},
    {.key = L"ForceNtscRate", .field = Int<&S::m_forceNtscRate>, .load = kInternalConfigCurrent},
    {.key = L"checkBusyDevices", .field = Int<&S::m_checkBusyDevices>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answered = true},
    {.key = L"StreamFilesDirectly", .field = Int<&S::m_streamFilesDirectly>, .reset = false, .form = kNumber,
     .answered = true},

    // processing
    {.field = Int<&S::m_videoEffect>},
    {.key = L"VideoMixer", .field = Int<&S::m_videoMixerKind>, .answered = true},
    {.key = L"VideoMixerMode", .field = Int<&S::m_videoMixerMode>, .form = kNumber, .answered = true},
    {.field = Int<&S::m_previewUseOriginalSize>},
    {.field = Int<&S::m_keyServerEnabled>},
    {.field = IntArray<&S::m_overlayItemRect>, .value = -1},
    {.key = L"OverlayTextColor", .field = Int<&S::m_overlayTextColor>, .value = -1, .form = kHexNumber},
    {.key = L"OverlayBackgroundColor", .field = Int<&S::m_overlayBackgroundColor>, .value = -1, .form = kHexNumber},
    {.key = L"OverlaySkipColor", .field = Int<&S::m_overlaySkipColor>, .value = -1, .form = kHexNumber},
    {.key = L"OverlayAlpha", .field = Real<&S::m_overlayAlpha>, .value = 0.5, .form = kReal},
    {.key = L"UseOverlayFilterAlways", .field = Int<&S::m_useOverlayFilterAlways>, .form = kNumber},
    {.key = L"DecoderColorConverter", .field = Int<&S::m_decoderColorConverter>, .value = 1, .form = kNumberInRange,
     .min = 0, .max = 2},
    {.key = L"Win8InfTee", .field = Int<&S::m_win8InfTee>, .value = 1, .form = kNumber},
    {.key = L"UseRotation", .field = Int<&S::m_useRotation>, .form = kNumber},
    {.key = L"RotateDegrees", .field = Int<&S::m_rotateDegrees>, .form = kNumber},
    {.field = IntArray<&S::m_regionFrameSize>},
    {.key = L"ResizeMode", .field = Int<&S::m_resizeMode>, .reset = false, .form = kNumber, .load = kSet,
     .answered = true},

    // preview
    {.key = L"UseVideoMixingRenderer9", .field = Int<&S::m_useVideoMixingRenderer9>},
    {.key = L"UseSampleGrabber", .field = Int<&S::m_useSampleGrabber>, .form = kZeroOutsideRange, .min = 1, .max = 2},
    {.key = L"SampleGrabberRGB32", .field = Int<&S::m_sampleGrabberRGB32>, .form = kNumber},

    // encoder
    {.field = Int<&S::m_videoBitrate>},
    {.key = L"WmvCodecIndex", .field = Int<&S::m_wmvCodecIndex>, .value = 5, .form = kNumber},
    {.key = L"H264Profile", .field = Int<&S::m_h264Profile>, .reset = false, .load = kInternalConfig, .answered = true},
    {.key = L"RateControl", .field = Int<&S::m_rateControl>, .reset = false, .form = kNumber, .load = kInternalConfig,
     .answered = true},
    {.key = L"CbrPadding", .field = Int<&S::m_cbrPadding>, .reset = false, .form = kNumber, .load = kInternalConfig,
     .answered = true},
    {.key = L"H264AdaptiveQuant", .field = Int<&S::m_h264AdaptiveQuant>, .reset = false, .form = kNumberInRange,
     .min = 0, .max = 1, .load = kInternalConfig, .answered = true},
    {.key = L"H264MinimumQuant", .field = Int<&S::m_h264MinimumQuant>, .reset = false, .form = kZeroOutsideRange,
     .min = 1, .max = 51, .load = kInternalConfig, .answered = true},
    {.key = L"H264MaximumQuant", .field = Int<&S::m_h264MaximumQuant>, .reset = false, .form = kZeroOutsideRange,
     .min = 1, .max = 51, .load = kInternalConfig, .answered = true},
    {.key = L"H264Level", .field = Int<&S::m_h264Level>, .reset = false, .form = kNumberInRange, .min = 10, .max = 51,
     .load = kInternalConfig, .loadValue = 30, .answered = true},
    {.key = L"H264Quality", .field = Int<&S::m_h264Quality>, .reset = false, .form = kNumberInRange, .min = 0, .max = 6,
     .load = kInternalConfig, .loadValue = 3, .answered = true},
    {.key = L"H264ReferenceFrames", .field = Int<&S::m_h264ReferenceFrames>, .reset = false, .form = kNumberInRange,
     .min = 0, .max = 5, .load = kInternalConfig, .answered = true},
    {.key = L"DeinterlacingMode", .field = Int<&S::m_deinterlacingMode>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answered = true},
    {.key = L"DeinterlacingMethod", .field = Int<&S::m_deinterlacingMethod>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answered = true},
    {.key = L"ThreadingMode", .field = Int<&S::m_threadingMode>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answered = true},
    {.key = L"Flash11Buffer0Compatible", .field = Int<&S::m_threadingMode>, .reset = false, .form = kNumber,
     .answered = true},
    {.key = L"H264FrameDistanceMode", .field = Int<&S::m_h264FrameDistanceMode>, .form = kNumber,
     .load = kInternalConfig, .answered = true},
    {.key = L"H264IFrameDistance", .field = Int<&S::m_h264IFrameDistance>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .loadValue = 50, .answered = true},
    {.key = L"H264PFrameDistance", .field = Int<&S::m_h264PFrameDistance>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answered = true},
    {.key = L"MPEGIFrameDistance", .field = Int<&S::m_mpegIFrameDistance>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .loadValue = 15, .answered = true},
    {.key = L"MPEGPFrameDistance", .field = Int<&S::m_mpegPFrameDistance>, .reset = false, .form = kNumber,
     .load = kInternalConfig, .answered = true},
    {.key = L"H264VlcMode", .field = Int<&S::m_h264VlcMode>, .reset = false, .form = kNumber, .load = kInternalConfig,
     .answered = true},
    {.key = L"EncoderType", .field = Int<&S::m_encoderType>, .reset = false, .form = kNumber, .load = kInternalConfig,
     .answered = true},

    // MP4
    {.key = L"MP4MuxMode", .field = Int<&S::m_mp4MuxMode>, .form = kNumber, .answered = true},
    {.key = L"MP4SegmentDuration", .field = Int<&S::m_mp4SegmentDuration>, .form = kNumber, .answered = true},
    {.key = L"MP4MuxerFastStart", .field = Int<&S::m_mp4MuxerFastStart>, .form = kNumber, .answered = true},
    {.key = L"MP4MuxerFilenameMode", .field = Int<&S::m_mp4MuxerFilenameMode>, .value = 2, .form = kNumber,
     .answered = true},
    {.key = L"Mp4RecordOnTheFly", .field = Int<&S::m_mp4RecordOnTheFly>, .form = kNumber},
    {.key = L"Mp4RecordOnTheFlyControl", .field = Int<&S::m_mp4RecordOnTheFlyControl>, .form = kNumber},
    {.key = L"MP4WriteTimecode", .field = Int<&S::m_mp4WriteTimecode>, .form = kNumber, .answered = true},
    {.key = L"Mp4ResyncVideoToAudioSamples", .field = Int<&S::m_mp4ResyncVideoToAudioSamples>, .form = kNumber},
    {.field = Int<&S::m_fileDurationLimit>},

    // network
    {.key = L"OutBufferSize", .field = Int<&S::m_outBufferSize>, .value = -1, .form = kNumber, .answered = true},
    {.key = L"OutPacketSize", .field = Int<&S::m_outPacketSize>, .value = -1, .form = kNumber, .answered = true},
    {.key = L"UDPPacketSize", .field = Int<&S::m_udpPacketSize>, .value = -1, .form = kNumber},
    {.key = L"SocketBufferSize", .field = Int<&S::m_socketBufferSize>, .value = -1, .form = kNumber, .answered = true},
    {.key = L"TcpNoDelay", .field = Int<&S::m_tcpNoDelay>, .form = kNumber, .answered = true},
    {.key = L"TcpSendTimeout", .field = Int<&S::m_tcpSendTimeout>, .form = kNumber, .answered = true},
    {.key = L"TcpReceiveTimeout", .field = Int<&S::m_tcpReceiveTimeout>, .form = kNumber, .answered = true},
    {.key = L"TcpConnectTimeout", .field = Int<&S::m_tcpConnectTimeout>, .form = kNumber, .answered = true},
    {.key = L"RTMPWriteTimecode", .field = Int<&S::m_rtmpWriteTimecode>, .form = kNumber, .answered = true},
    {.key = L"SendTimecode", .field = Int<&S::m_rtmpWriteTimecode>, .reset = false, .answered = true},
    {.key = L"UseSystemTimeAsTimecode", .field = Int<&S::m_useSystemTimeAsTimecode>, .form = kNumber,
     .answered = true},
    {.key = L"LiveMode", .field = Int<&S::m_liveMode>, .form = kNumber},
    {.key = L"TimecodeInterval", .field = Int<&S::m_timecodeInterval>, .value = 1000, .form = kNumber,
     .answered = true},
    {.key = L"GetRtmpTimeForConnectionResponse", .field = Int<&S::m_timeForConnectionResponse>, .answered = true},
    {.key = L"RTMPPublishMode", .field = Int<&S::m_rtmpPublishMode>, .form = kNumber, .answered = true},
    {.key = L"RTMPAllowFallbackPorts", .field = Int<&S::m_rtmpAllowFallbackPorts>, .form = kNumber, .answered = true},
    {.key = L"RTMPAllowFallbackTunnelPorts", .field = Int<&S::m_rtmpAllowFallbackTunnelPorts>, .form = kNumber,
     .answered = true},
    {.key = L"RTMPBufferOverflowMode", .field = Int<&S::m_rtmpBufferOverflowMode>, .form = kNumberInRange, .min = 0,
     .max = 1},
    {.key = L"UseTcpSniffing", .field = Int<&S::m_useTcpSniffing>, .form = kNumber, .answered = true},
    {.key = L"UdpFormat", .field = Int<&S::m_udpFormat>, .form = kNonZeroIsOne, .answered = true},
    {.key = L"StartStreamingWithAllSinks", .field = Int<&S::m_startStreamingWithAllSinks>, .form = kNumber},
    {.key = L"RTSPSinkMode", .field = Int<&S::m_rtspSinkMode>, .value = 1, .form = kNumber, .answered = true},
    {.key = L"RTSPSinkWriteSDP", .field = Int<&S::m_rtspSinkWriteSdp>, .form = kNumber, .answered = true},
    {.key = L"RTSPSinkSDPFolder", .field = Text<&S::m_rtspSinkSdpFolder>, .form = kTextIfNotEmpty, .answered = true},
    {.key = L"HLSMaxSegmentLength", .field = Int<&S::m_hlsMaxSegmentLength>, .value = 10, .form = kNumberInRange,
     .min = 0, .max = 180},
    {.key = L"HLSMaxNumberOfSegments", .field = Int<&S::m_hlsMaxNumberOfSegments>},
    {.key = L"HLSDelayOfSegments", .field = Int<&S::m_hlsDelayOfSegments>, .form = kNumber},
    {.key = L"HLSWritePlaylistWithAllChunks", .field = Int<&S::m_hlsWritePlaylistWithAllChunks>,
     .form = kNumberInRange, .min = 0, .max = INT_MAX},
    {.key = L"HLSMaxNumberOfChunksInPlaylist", .field = Int<&S::m_hlsMaxNumberOfChunksInPlaylist>, .value = 1000,
     .form = kNumberInRange, .min = 1, .max = INT_MAX},
    {.key = L"Auth", .field = Text<&S::m_auth>, .reset = false, .form = kText, .load = kSet, .answered = true},
    {.key = L"AllowDomain", .field = Text<&S::m_allowDomain>, .reset = false, .form = kText, .load = kSet,
     .answered = true},
    {.key = L"RtmpClientAgentString", .field = Text<&S::m_rtmpClientAgentString>, .reset = false,
     .form = kTextIfNotEmpty},
    {.key = L"RtmpUrlDelimiter", .field = Text<&S::m_rtmpUrlDelimiter>, .reset = false, .form = kText},

    // reconnect
    {.key = L"ReconnectPeriod", .field = Int<&S::m_reconnectPeriod>, .value = 5000, .form = kNumberWithFloor,
     .min = 100, .answered = true},
    {.key = L"ReconnectInterval", .field = Int<&S::m_reconnectPeriod>, .reset = false, .form = kNumberWithFloor,
     .min = 100},
    {.key = L"ReconnectAttempts", .field = Int<&S::m_reconnectAttempts>, .value = 5, .form = kNumber, .answered = true},
    {.key = L"UseInternalReconnect", .field = Int<&S::m_useInternalReconnect>, .value = 1, .form = kNumber,
     .answered = true},
    {.key = L"UseUnlimitedReconnect", .field = Int<&S::m_useUnlimitedReconnect>, .form = kNumber, .answered = true},
    {.key = L"UseReconnectOnStart", .field = Int<&S::m_useReconnectOnStart>, .form = kNumber},

    // threads (the key acts: set_config.cpp)
    {.key = L"CPULoadInterval", .field = Int<&S::m_cpuLoadInterval>},

    // adaptive bitrate
    {.key = L"AutoApplyAdaptiveBitrate", .field = Int<&S::m_autoApplyAdaptiveBitrate>, .form = kNumber,
     .answered = true},
    {.field = Int<&S::m_savedAutoApplyAdaptiveBitrate>},
    {.field = Int<&S::m_sniffingFallback>},
    {.key = L"NumberOfSamplesToUse", .field = Int<&S::m_numberOfSamplesToUse>, .value = 5, .form = kNumber,
     .answered = true},
    {.key = L"BufferFillnessLimitIncBitrate", .field = Real<&S::m_bufferFillnessLimitIncBitrate>, .value = 0.05,
     .form = kReal, .answered = true},
    {.key = L"BufferFillnessLimitDecBitrate", .field = Real<&S::m_bufferFillnessLimitDecBitrate>, .value = 0.1,
     .form = kReal, .answered = true},
    {.key = L"DesiredBufferFillness", .field = Real<&S::m_desiredBufferFillness>, .value = 0.075, .form = kReal,
     .answered = true},
    {.key = L"MinimumBitrate", .field = Int<&S::m_minimumBitrate>, .value = 50000, .form = kNumber, .answered = true},
    {.key = L"StartBitrate", .field = Int<&S::m_startBitrate>, .value = 150000, .form = kNumber, .answered = true},
    {.key = L"RTTLimitFactor", .field = Real<&S::m_rttLimitFactor>, .value = 3.0, .form = kReal, .answered = true},
    {.key = L"AdaptiveRateRestartPercentage", .field = Int<&S::m_adaptiveRateRestartPercentage>, .value = 50,
     .answered = true},

    // remote control
    {.key = L"RemoteControl", .field = Int<&S::m_remoteControl>, .form = kNonZeroIsOne, .answered = true},
    {.key = L"RemoteControlPort", .field = Int<&S::m_remoteControlPort>, .value = 17600, .form = kNumber,
     .answered = true},
    {.key = L"RemotePort", .field = Int<&S::m_remoteControlPort>, .reset = false, .answered = true},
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
     .answered = true},
    {.key = L"LoadLibraryPathFallback", .field = Int<&S::m_loadLibraryPathFallback>, .reset = false, .form = kNumber,
     .load = kSet},
    {.key = L"ProfileDescription", .field = Text<&S::m_profileDescription>, .form = kText, .answered = true},
    {.key = L"LastFileBrowserDialogPath", .field = Text<&S::m_lastFileBrowserDialogPath>, .answered = true},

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
  if (const auto* field = std::get_if<IntField>(&row.field)) {
    *(*field)(settings) = static_cast<int>(row.value);
  } else if (const auto* real = std::get_if<RealField>(&row.field)) {
    *(*real)(settings) = row.value;
  } else if (const auto* text = std::get_if<TextField>(&row.field)) {
    *(*text)(settings) = row.text ? row.text : L"";
  } else {
    std::ranges::fill(std::get<IntArrayField>(row.field)(settings), static_cast<int>(row.value));
  }
}

// The number a form stores for N, or none when the field keeps its value.
std::optional<int> NumberFor(const EngineSettingRow& row, int n) {
  switch (row.form) {
    case kNumber: return n;
    case kNumberInRange:
      if (n < row.min || n > row.max) return std::nullopt;
      return n;
    case kNumberWithFloor: return std::max(n, row.min);
    case kZeroOutsideRange: return n >= row.min && n <= row.max ? n : 0;
    case kNonZeroIsOne: return n != 0 ? 1 : 0;
    case kOneElseZero: return n == 1 ? 1 : 0;
    default: return std::nullopt;
  }
}

}  // namespace

std::span<const EngineSettingRow> EngineSettingRows() { return kRows; }

const EngineSettingRow* FindSettingRow(std::wstring_view key) {
  for (const EngineSettingRow& row : kRows) {
    if (row.key && key == row.key) return &row;
  }
  return nullptr;
}

void ResetSettings(EngineSettings& settings) {
  for (const EngineSettingRow& row : kRows) {
    if (row.reset) ResetRow(row, settings);
  }
}

bool SetSettingFromText(const EngineSettingRow& row, std::wstring_view value, EngineSettings& settings) {
  switch (row.form) {
    case ValueForm::kNone: return false;
    case kReal: *std::get<RealField>(row.field)(settings) = ReadRealNumber(value); return true;
    case kText: *std::get<TextField>(row.field)(settings) = value; return true;
    case kTextIfNotEmpty:
      if (!value.empty()) *std::get<TextField>(row.field)(settings) = value;
      return true;
    case kHexNumber:
      if (const std::optional<int> hex = ReadHexNumber(value)) *std::get<IntField>(row.field)(settings) = *hex;
      return true;
    default:
      if (const std::optional<int> n = NumberFor(row, ReadWholeNumber(value))) {
        *std::get<IntField>(row.field)(settings) = *n;
      }
      return true;
  }
}

std::wstring SettingText(const EngineSettingRow& row, EngineSettings& settings) {
  std::wstring text;
  if (const auto* field = std::get_if<IntField>(&row.field)) {
    IntToWString(*(*field)(settings), text);
  } else if (const auto* real = std::get_if<RealField>(&row.field)) {
    DoubleToWString(*(*real)(settings), text);
  } else if (const auto* stored = std::get_if<TextField>(&row.field)) {
    text = *(*stored)(settings);
  }
  return text;
}

}  // namespace engine
