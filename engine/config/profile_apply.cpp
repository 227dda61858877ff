// Applying a settings record: the engine's settings are reset to their
// defaults and rebuilt from what the record holds, in a fixed order.
//
// Threads: the host's thread (a profile it loads) and the remote-control
// thread (a reload). Locks: the graph lock for the whole application, so a
// graph build never reads half a profile; inside it the setters take the
// configuration, overlay and leaf locks in the engine's order.
#include <algorithm>
#include <climits>
#include <cmath>

#include "common/debuglog.h"
#include "common/event_callback.h"
#include "engine/config/config_values.h"
#include "engine/config/profile_options.h"
#include "engine/config/profile_rules.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {
namespace {

// Converts seconds to whole milliseconds, dropping the fraction toward zero: 1.5 gives 1500 and
// -0.0004 gives 0. A double outside the range of int must not be cast, since that is undefined, so
// both ends are clamped first. The lower test is written as a negated comparison so that NaN,
// which fails every ordering test, also enters that branch and becomes 0.
int MillisecondsOf(double seconds) {
  const double milliseconds = std::trunc(seconds * 1000);
  if (!(milliseconds > INT_MIN)) return std::isnan(milliseconds) ? 0 : INT_MIN;
  return milliseconds < INT_MAX ? static_cast<int>(milliseconds) : INT_MAX;
}

}  // namespace

// Resolves the first source's device text in two steps: as a name among the present video devices,
// then as a text that stands for a source number. A record without a device leaves the source as
// InitVariables set it.
void CGraphBuilder::ApplyVideoSourceDevice(const PluginOptions& record) {
  const VideoSourceOptions& first = record.capture.video[0];
  if (!first.device.set) return;
  const std::wstring& text = first.device.value;
  int source = DeviceIndexFromText(L"Video", text, VideoDeviceNames());
  if (source < 0) {
    source = SourceNumberFromText(text);
    // The window mode is taken over for this one source number only; for other sources a mode in
    // the record is ignored.
    if (source == kSourceDeskGrab && first.sourceMode.set) {
      UpdateSettings([&](EngineSettings& s) { s.m_captureWindowMode = first.sourceMode.value; });
    }
    if (source < 0) {
      OnEvent(L"error", L"Invalid video device specified: %s", text.c_str());
    } else {
      // The text is kept as the slot's file name because the number alone does not say which file
      // or address is meant; DeviceTextOf hands this name back when settings are collected.
      SetSourceFileName(0, text);
    }
  }
  // Stored on failure too: after the error event the source is negative, which CollectVideoSource
  // treats as no device.
  UpdateSettings([&](EngineSettings& s) { s.m_videoSource[0] = source; });
}

void CGraphBuilder::ApplyOutputs(const PluginOptions& record, bool& mpegOutputSeen) {
  // Removed from the last to the first, so each index passed is still valid after the removals
  // before it.
  for (int count = GetOutputCount(); count > 0; --count) RemoveOutputConfiguration(count - 1);
  const OutputOptions& o = record.output;
  for (int k = 0; k < o.destinationCount && k < kProfileDestinations; ++k) {
    if (!o.urls[k].set) continue;
    // Unset destinations are skipped, so the new output's index can differ from k; the returned
    // index has to be used for the update. With entries 0 and 2 set, two outputs are added, not
    // three.
    const int index = AddOutputConfiguration();
    UpdateOutput(index, [&](OutputConfiguration& output) {
      output.url = o.urls[k].value;
      output.streamName = o.streamNames[k].value;
      orvaDbgLog(TRACE, 2, L"ApplyOption: OutputUrl[%d] = %s", k, LoggedAddress(output).c_str());
    });
    // Once true it stays true, so one MPEG destination anywhere in the list is enough.
    // ApplyEncodeOptions later uses the flag to choose which keys receive the frame distances.
    if (!mpegOutputSeen) mpegOutputSeen = IsMpegSinkType(GetSinkTypeFromUrl(o.urls[k].value));
  }
}

// Passes the free key and value pairs to SetConfig in the order of the record, so a key that
// occurs twice is applied twice. A refused key is logged and skipped without ending the loop.
void CGraphBuilder::ApplyOptionList(const PluginOptions& record) {
  for (const KeyValueOption& option : record.options) {
    // The description has a field of its own in the record, which ApplyOption has already stored.
    if (option.key == L"ProfileDescription") continue;
    if (IsProfileRefusedKey(option.key)) {
      orvaDbgLog(TRACE, 1, L"ApplyOption: %s is not taken from a profile", option.key.c_str());
      continue;
    }
    SetConfig(option.key.c_str(), option.value.c_str());
  }
}

void CGraphBuilder::ApplyCaptureOptions(const PluginOptions& record) {
  const CaptureOptions& c = record.capture;
  if (c.audioDevice.set) {
    const int audio = DeviceIndexFromText(L"Audio", c.audioDevice.value, AudioDeviceNames());
    if (audio < 0) OnEvent(L"error", L"audio device < 0 , switch off: %s", c.audioDevice.value.c_str());
    // An unknown audio device is reported but its negative index is still stored, which switches
    // audio off. The sample rate is applied only here, so a record with a rate and no audio device
    // leaves the rate alone.
    UpdateSettings([&](EngineSettings& s) {
      s.m_audioSource = audio;
      if (c.audioSampleRate.set) s.m_audioSampleRate = c.audioSampleRate.value;
    });
  }
  ApplyVideoSourceDevice(record);
  if (c.video[1].device.set) {
    // The second source has no fallback to SourceNumberFromText as the first one has: a text that
    // yields no device index is an error.
    const int second = DeviceIndexFromText(L"Video2", c.video[1].device.value, VideoDeviceNames());
    if (second < 0) OnEvent(L"error", L"Invalid video device 2 specified: %s", c.video[1].device.value.c_str());
    UpdateSettings([&](EngineSettings& s) { s.m_videoSource[1] = second; });
  }
  for (int i = 0; i < 2; ++i) {
    const VideoSourceOptions& v = c.video[i];
    UpdateSettings([&](EngineSettings& s) {
      if (v.frameRate.set) s.m_videoFrameRate[i] = v.frameRate.value;
      if (v.colorspace.set) s.m_colorspace[i] = v.colorspace.value;
      // Unlike the frame rate and colour space, a missing size does not keep the earlier value but
      // is written as 0.
      s.m_videoWidth[i] = v.captureWidth.set ? v.captureWidth.value : 0;
      s.m_videoHeight[i] = v.captureHeight.set ? v.captureHeight.value : 0;
      // One region for both sources: left, right, top, bottom.
      if (v.regionBottom.set) s.m_captureRegion[3] = v.regionBottom.value;
      // Slot 1 is handled after slot 0, so its edges win where both are set: a left edge of 10 in
      // slot 0 and 20 in slot 1 leaves 20. An edge set in one slot only is kept.
      if (v.regionTop.set) s.m_captureRegion[2] = v.regionTop.value;
      if (v.regionLeft.set) s.m_captureRegion[0] = v.regionLeft.value;
      if (v.regionRight.set) s.m_captureRegion[1] = v.regionRight.value;
    });
    orvaDbgLog(TRACE, 2, L"ApplyOption: VideoWidth = %d", v.captureWidth.set ? v.captureWidth.value : 0);
    orvaDbgLog(TRACE, 2, L"ApplyOption: VideoHeight = %d", v.captureHeight.set ? v.captureHeight.value : 0);
    // Comes after ApplyVideoSourceDevice, so an explicit file source replaces the name which that
    // method stored for slot 0.
    if (v.fileSource.set) SetSourceFileName(i, v.fileSource.value);
  }
}

// Spreads the per-output lists over the outputs by position: entry j belongs to output j.
// ApplyOutputs must have run before, because bitrates are checked against the number of outputs
// that exist now.
void CGraphBuilder::ApplyOutputRates(const PluginOptions& record) {
  const EncodeOptions& e = record.encode;
  const int outputs = GetOutputCount();
  for (std::size_t j = 0; j < e.videoBitrates.size(); ++j) {
    if (!e.videoBitrates[j].set) continue;
    if (static_cast<int>(j) < outputs) {
      SetVideoBitrateOfOutput(static_cast<int>(j), e.videoBitrates[j].value);
    } else {
      orvaDbgLogA(TRACE, 1, "SetVideoBitrate %d failed, no URL supplied yet or wrong index", e.videoBitrates[j].value);
    }
  }
  // A size needs both halves, so the shorter list sets the end: three widths and two heights give
  // at most two sizes. A pair with one unset half is skipped as a whole.
  for (std::size_t j = 0; j < std::min(e.resizeWidths.size(), e.resizeHeights.size()); ++j) {
    if (!e.resizeWidths[j].set || !e.resizeHeights[j].set) continue;
    SetVideoResizeHeight(static_cast<int>(j), e.resizeHeights[j].value);
    SetVideoResizeWidth(static_cast<int>(j), e.resizeWidths[j].value);
  }
  for (std::size_t j = 0; j < e.frameRates.size(); ++j) {
    if (e.frameRates[j].set) SetOutputFrameRate(static_cast<int>(j), e.frameRates[j].value);
  }
}

void CGraphBuilder::ApplyEncodeOptions(const PluginOptions& record, bool mpegOutputSeen) {
  const EncodeOptions& e = record.encode;
  if (e.deinterlacing.set) {
    const int mode = DeinterlacingModeFromName(e.deinterlacing.value);
    UpdateSettings([&](EngineSettings& s) { s.m_deinterlacingMode = mode; });
  }
  if (e.overlayText.set) SetOverlayText(0, e.overlayText.value);
  if (e.videoEffect.set) SetVideoEffect(e.videoEffect.value);
  if (e.h264Profile.set) SetConfig(L"H264Profile", e.h264Profile.value.c_str());
  // Only a level of three characters is taken, and its middle one is dropped: "4.1" becomes "41".
  // A text of another length, such as "41" itself, leaves the level unchanged.
  if (e.h264Level.set && e.h264Level.value.size() == 3) {
    const std::wstring level{e.h264Level.value[0], e.h264Level.value[2]};
    SetConfig(L"H264Level", level.c_str());
  }
  if (e.audioDelay.set) {
    const int delay = MillisecondsOf(e.audioDelay.value);
    UpdateSettings([&](EngineSettings& s) { s.m_audioDelay = delay; });
  }
  for (std::size_t j = 0; j < e.audioBitrates.size(); ++j) {
    if (e.audioBitrates[j].set) SetAudioBitrate(static_cast<int>(j), e.audioBitrates[j].value);
  }
  if (e.iFrameDistance.set) {
    // The record has one distance for both codecs, so the key decides whether the MPEG or the
    // H.264 setting gets it; the other one is not touched here.
    SetConfig(mpegOutputSeen ? L"MPEGIFrameDistance" : L"H264IFrameDistance",
              std::to_wstring(e.iFrameDistance.value).c_str());
  }
  if (e.pFrameDistance.set) {
    SetConfig(mpegOutputSeen ? L"MPEGPFrameDistance" : L"H264PFrameDistance",
              std::to_wstring(e.pFrameDistance.value).c_str());
  }
}

void CGraphBuilder::ApplyOutputOptions(PluginOptions& record) {
  const OutputOptions& o = record.output;
  const ReconnectOptions& r = record.reconnect;
  UpdateSettings([&](EngineSettings& s) {
    if (o.auth.set) s.m_auth = o.auth.value;
    if (o.mp4MuxMode.set) s.m_mp4MuxMode = o.mp4MuxMode.value;
    if (o.mp4SegmentDuration.set) s.m_mp4SegmentDuration = o.mp4SegmentDuration.value;
    // Switches are reduced to 0 or 1, so a 5 in the record is stored as 1.
    if (o.previewEnable.set) s.m_previewEnabled = o.previewEnable.value != 0 ? 1 : 0;
    if (o.previewUseOriginalSize.set) s.m_previewUseOriginalSize = o.previewUseOriginalSize.value != 0 ? 1 : 0;
  });
  // The format the profile carried is not used: the first output decides.
  record.output.outputFormat.Set(GetFirstOutputSinkType());
  if (GetOutputCount() > 0) {
    UpdateOutput(0, [&](OutputConfiguration& output) { output.sinkType = record.output.outputFormat.value; });
  } else {
    orvaDbgLog(TRACE, 1, L"WARNING: m_outputConfiguration==0 ?");
  }
  UpdateSettings([&](EngineSettings& s) {
    if (r.attempts.set) s.m_reconnectAttempts = r.attempts.value;
    // Intervals below 100 are raised to it: 20 becomes 100, while 5000 stays as it is.
    if (r.interval.set) s.m_reconnectPeriod = std::max(r.interval.value, 100);
    if (r.internalReconnect.set) s.m_useInternalReconnect = r.internalReconnect.value;
    if (r.unlimitedAttempts.set) s.m_useUnlimitedReconnect = r.unlimitedAttempts.value;
  });
}

// Runs the steps in an order they depend on. InitVariables comes first, as unset options rely on
// the defaults it leaves; ApplyOutputs creates the outputs and fills the MPEG flag before the
// rates, encoder and output steps use them. The option list goes last, so a key there has the
// final word over a dedicated field for the same setting. Bad devices are reported as events and
// do not stop the run; the result is true in every case.
bool CGraphBuilder::ApplyOption(PluginOptions& record) {
  COwnedLockGuard graph(m_graphLock);
  InitVariables();
  const OutputOptions& o = record.output;
  UpdateSettings([&](EngineSettings& s) {
    // The limit needs both a non-zero enable switch and a duration; a duration alone is ignored
    // and the default stays.
    if (o.fileDurationEnable.set && o.fileDurationEnable.value != 0 && o.fileDuration.set) {
      s.m_fileDurationLimit = o.fileDuration.value;
    }
    if (record.activateKeyServer.set) s.m_keyServerEnabled = record.activateKeyServer.value != 0 ? 1 : 0;
    // A record without a description clears the old one instead of keeping it.
    s.m_profileDescription = record.description.set ? record.description.value : std::wstring();
    if (record.capture.showPropertyPage.set) s.m_showPropertyPage = record.capture.showPropertyPage.value;
  });
  if (record.encode.videoMixer.set) SetVideoMixer(record.encode.videoMixer.value);
  ApplyCaptureOptions(record);
  bool mpegOutputSeen = false;
  ApplyOutputs(record, mpegOutputSeen);
  ApplyOutputRates(record);
  ApplyEncodeOptions(record, mpegOutputSeen);
  ApplyOutputOptions(record);
  ApplyOptionList(record);
  return true;
}

}  // namespace engine
