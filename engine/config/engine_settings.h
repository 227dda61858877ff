// The engine's settings: every field that the settings reset, the registry
// load, SetConfig and GetConfig work on. The defaults, limits and keys of the
// fields are rows of the engine's settings table (engine_settings_table.h),
// not initialisers here: the record is only storage.
//
// No locking of its own: the engine guards its record with its settings lock.
#pragma once

#include <string>

struct EngineSettings {
  // audio
  int m_audioDelay = 0;
  int m_audioVolume = 0;
  int m_audioSampleRate = 0;
  int m_audioLevel[2] = {};
  int m_audioLatency = 0;
  int m_audioPreview = 0;
  int m_acousticEchoCancelation = 0;
  int m_audioVolumePerSoftware = 0;
  int m_audioMonoOutput = 0;
  int m_aacStereoMode = 0;

  // capture
  int m_previewEnabled = 0;
  int m_videoSource[2] = {};
  int m_audioSource = 0;
  int m_videoWidth[2] = {};
  int m_videoHeight[2] = {};
  double m_videoFrameRate[2] = {};
  int m_colorspace[2] = {};
  int m_captureRegion[4] = {};  // left, right, top, bottom (the order of the "CaptureRegion" key)
  int m_captureSourceSize[2] = {};
  int m_regionOrigin[2] = {};
  int m_pipRegion[4] = {};
  int m_pipScale = 0;
  int m_captureSurfaceMode = 0;
  int m_captureWindowMode = 0;
  int m_captureWindow = 0;
  int m_captureWindowIndex = 0;
  int m_previewWidth = 0;
  int m_previewHeight = 0;
  int m_showPropertyPage = 0;
  int m_maxGraphLatency = 0;
  int m_syncUsingStreamOffset = 0;
  int m_streamOffset = 0;
  int m_skipConfigVideoDevice = 0;
  int m_allowClosestMediaTypeForAllGuids = 0;
  int m_forceNtscRate = 0;
  int m_checkBusyDevices = 0;
  int m_streamFilesDirectly = 0;

  // processing
  int m_videoEffect = 0;
  int m_videoMixerKind = 0;
  int m_videoMixerMode = 0;
  int m_previewUseOriginalSize = 0;
  int m_keyServerEnabled = 0;
  int m_overlayItemRect[10][4] = {};
  int m_overlayTextColor = 0;
  int m_overlayBackgroundColor = 0;
  int m_overlaySkipColor = 0;
  double m_overlayAlpha = 0;
  int m_refreshOverlaysInterval = 0;
  int m_useOverlayFilterAlways = 0;
  int m_decoderColorConverter = 0;
  int m_win8InfTee = 0;
  int m_useRotation = 0;
  int m_rotateDegrees = 0;
  int m_regionFrameSize[2] = {};
  int m_resizeMode = 0;

  // preview
  int m_useVideoMixingRenderer9 = 0;
  int m_useSampleGrabber = 0;
  int m_sampleGrabberRGB32 = 0;

  // encoder
  int m_videoBitrate = 0;
  int m_wmvCodecIndex = 0;
  int m_h264Profile = 0;
  int m_rateControl = 0;
  int m_cbrPadding = 0;
  int m_h264AdaptiveQuant = 0;
  int m_h264MinimumQuant = 0;
  int m_h264MaximumQuant = 0;
  int m_h264Level = 0;
  int m_h264Quality = 0;
  int m_h264ReferenceFrames = 0;
  int m_deinterlacingMode = 0;
  int m_deinterlacingMethod = 0;
  int m_threadingMode = 0;
  int m_h264FrameDistanceMode = 0;
  int m_h264IFrameDistance = 0;
  int m_h264PFrameDistance = 0;
  int m_mpegIFrameDistance = 0;
  int m_mpegPFrameDistance = 0;
  int m_h264VlcMode = 0;
  int m_encoderType = 0;

  // MP4
  int m_mp4MuxMode = 0;
  int m_mp4SegmentDuration = 0;
  int m_mp4MuxerFastStart = 0;
  int m_mp4MuxerFilenameMode = 0;
  int m_mp4RecordOnTheFly = 0;
  int m_mp4RecordOnTheFlyControl = 0;
  int m_mp4WriteTimecode = 0;
  int m_mp4ResyncVideoToAudioSamples = 0;
  int m_fileDurationLimit = 0;

  // network
  int m_outBufferSize = 0;
  int m_outPacketSize = 0;
  int m_udpPacketSize = 0;
  int m_socketBufferSize = 0;
  int m_tcpNoDelay = 0;
  int m_tcpSendTimeout = 0;
  int m_tcpReceiveTimeout = 0;
  int m_tcpConnectTimeout = 0;
  int m_rtmpWriteTimecode = 0;
  int m_useSystemTimeAsTimecode = 0;
  int m_liveMode = 0;
  int m_timecodeInterval = 0;
  int m_timeForConnectionResponse = 0;
  int m_rtmpPublishMode = 0;
  int m_rtmpAllowFallbackPorts = 0;
  int m_rtmpAllowFallbackTunnelPorts = 0;
  int m_rtmpBufferOverflowMode = 0;
  int m_useTcpSniffing = 0;
  int m_udpFormat = 0;
  int m_startStreamingWithAllSinks = 0;
  int m_rtspSinkMode = 0;
  int m_rtspSinkWriteSdp = 0;
  int m_hlsMaxSegmentLength = 0;
  int m_hlsMaxNumberOfSegments = 0;
  int m_hlsDelayOfSegments = 0;
  int m_hlsWritePlaylistWithAllChunks = 0;
  int m_hlsMaxNumberOfChunksInPlaylist = 0;
  std::wstring m_rtspSinkSdpFolder;
  std::wstring m_auth;  // "user:password": never logged
  std::wstring m_allowDomain;
  std::wstring m_rtmpClientAgentString;
  std::wstring m_rtmpUrlDelimiter;

  // reconnect
  int m_reconnectPeriod = 0;
  int m_reconnectAttempts = 0;
  int m_useInternalReconnect = 0;
  int m_useUnlimitedReconnect = 0;
  int m_useReconnectOnStart = 0;

  // threads
  int m_cpuLoadInterval = 0;

  // adaptive bitrate
  int m_autoApplyAdaptiveBitrate = 0;
  int m_savedAutoApplyAdaptiveBitrate = 0;
  int m_sniffingFallback = 0;
  int m_numberOfSamplesToUse = 0;
  double m_bufferFillnessLimitIncBitrate = 0;
  double m_bufferFillnessLimitDecBitrate = 0;
  double m_desiredBufferFillness = 0;
  int m_minimumBitrate = 0;
  int m_startBitrate = 0;
  double m_rttLimitFactor = 0;
  int m_adaptiveRateRestartPercentage = 0;

  // remote control
  int m_remoteControl = 0;
  int m_remoteControlPort = 0;
  int m_remoteSendAudioLevelInterval = 0;
  std::wstring m_remoteIP;
  std::wstring m_xmlPath;

  // engine
  int m_lockGraph = 0;
  int m_startStopWithoutDestroyingGraph = 0;
  int m_useSourceBridge = 0;
  int m_switchToLiveSourceOnErrorAbort = 0;
  int m_forceControlWindow = 0;
  int m_loadLibraryPathFallback = 0;
  std::wstring m_loadLibraryPath;
  std::wstring m_profileDescription;
  std::wstring m_lastFileBrowserDialogPath;

  // outputs: what the last classified destination implies for the whole graph
  int m_destinationPort = 0;    // the destination's port, 1234 when it names none
  int m_audioEnabled = 0;       // the graph carries audio
  int m_udpOutput = 0;          // a udp:// destination was classified: MPEG-2 outputs use the network writer
  int m_wmHttpDestination = 0;  // an http:// destination was classified
  int m_wmvProfile = 0;         // Windows Media profile number (2 or 1)
  int m_wmvSdkVersion = 0;      // Windows Media Format version
};
