// Collecting the current settings into a record for a profile writer.
//
// Threads: the host's thread and the remote-control thread. Locks: none of
// its own; the settings are read as one copy, the outputs and the
// configuration store under their own locks.
#include "common/debuglog.h"
#include "engine/config/profile_options.h"
#include "engine/config/profile_rules.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {
namespace {

// The device text of a source number that is 0 or more.
std::wstring DeviceTextOf(int source, const std::wstring& fileName, const std::vector<std::wstring>& names) {
  // The special source numbers are tested before the device list, because a number is used as a
  // list index only when it has no such meaning.
  if (source == kSourceDeskGrab) return L"orvantis Live Screen Capture";
  if (source == kSourceDeskGrabNeutral) return L"Live Screen Capture";
  // For these sources the number tells only the kind, so the stored file name is what identifies
  // the source.
  if ((source >= kSourceFile && source <= kSourceIpCamera) || source == kSourceCaptureCard) return fileName;
  if (source < static_cast<int>(names.size())) return names[source];
  // Reached when the number lies past the end of the list, for example when fewer devices are
  // present now than when the source was chosen.
  return L"-1";
}

// Fills one video slot of the record. For a negative source it sets either the file name or the
// device text "-1" and returns, so rate, size and region stay unset and a writer that skips unset
// options leaves them out.
void CollectVideoSource(CGraphBuilder& engine, PluginOptions& record, int slot, const EngineSettings& s) {
  VideoSourceOptions& v = record.capture.video[slot];
  const int source = s.m_videoSource[slot];
  const std::wstring fileName = engine.SourceFileName(slot);
  if (source < 0) {
    if (!fileName.empty()) {
      v.fileSource.Set(fileName);
    } else {
      v.device.Set(L"-1");
      orvaDbgLog(TRACE, 9, L"GetGBOption: Video Device: No Video!");
    }
    return;
  }
  v.device.Set(DeviceTextOf(source, fileName, engine.VideoDeviceNames()));
  orvaDbgLog(TRACE, 9, L"GetGBOption: Video Device: %s", v.device.value.c_str());
  v.frameRate.Set(s.m_videoFrameRate[slot]);
  v.colorspace.Set(s.m_colorspace[slot]);
  v.captureWidth.Set(s.m_videoWidth[slot]);
  v.captureHeight.Set(s.m_videoHeight[slot]);
  // The engine holds one region for both sources, so with the mixer on the same four edges are
  // written to both slots.
  v.regionLeft.Set(s.m_captureRegion[0]);
  v.regionRight.Set(s.m_captureRegion[1]);
  v.regionTop.Set(s.m_captureRegion[2]);
  v.regionBottom.Set(s.m_captureRegion[3]);
  orvaDbgLog(TRACE, 9, L"GetGBOption: Video Device: %s, Video Framerate: %f, Video Resolution: %dx%d ",
             v.device.value.c_str(), v.frameRate.value, v.captureWidth.value, v.captureHeight.value);
}

void CollectCapture(CGraphBuilder& engine, PluginOptions& record, const EngineSettings& s) {
  CaptureOptions& c = record.capture;
  c.showPropertyPage.Set(s.m_showPropertyPage);
  const std::vector<std::wstring> audioNames = engine.AudioDeviceNames();
  // The index is checked against the devices present now. One that is negative or past the end is
  // recorded as "-1", with no sample rate or volume.
  if (s.m_audioSource >= 0 && s.m_audioSource < static_cast<int>(audioNames.size())) {
    c.audioDevice.Set(audioNames[s.m_audioSource]);
    c.audioSampleRate.Set(s.m_audioSampleRate);
    c.audioInputVolume.Set(s.m_audioVolume);
    orvaDbgLog(TRACE, 9, L"GetGBOption: Audio Device: %s, Audio Samplerate: %d, Audio Volum %d",
               c.audioDevice.value.c_str(), s.m_audioSampleRate, s.m_audioVolume);
  } else {
    c.audioDevice.Set(L"-1");
    orvaDbgLog(TRACE, 9, L"GetGBOption: Audio Device: -1");
  }
  CollectVideoSource(engine, record, 0, s);
  // The second slot is left wholly unset without a mixer, so applying the record later does not
  // look for a second device.
  if (s.m_videoMixerMode != 0) CollectVideoSource(engine, record, 1, s);
}

// Makes a list entry that is marked as set; ApplyOutputRates and ApplyEncodeOptions skip entries
// without the mark, even if they hold a value.
IntOption SetEntry(int value) {
  IntOption option;
  option.Set(value);
  return option;
}

void CollectEncoding(CGraphBuilder& engine, PluginOptions& record, const EngineSettings& s) {
  EncodeOptions& e = record.encode;
  const int outputs = engine.GetOutputCount();
  // The lists grow in step, one entry per output, so position k means output k in each of them.
  // Entries are appended, hence the record has to come in with empty lists, or old entries would
  // push the new ones to wrong positions.
  for (int k = 0; k < outputs; ++k) {
    e.videoBitrates.push_back(SetEntry(engine.GetVideoBitrate(k)));
    e.resizeHeights.push_back(SetEntry(engine.GetVideoResizeHeight(k)));
    e.resizeWidths.push_back(SetEntry(engine.GetVideoResizeWidth(k)));
    e.frameRates.push_back(SetEntry(engine.GetOutputFrameRate(k)));
  }
  e.deinterlacing.Set(DeinterlacingModeName(s.m_deinterlacingMode));
  e.videoEffect.Set(s.m_videoEffect);
  // The overlay text is recorded only while a video effect is active.
  if (s.m_videoEffect > 0) e.overlayText.Set(engine.OverlayText(0));
  e.videoMixer.Set(engine.GetVideoMixer());
  e.h264Profile.Set(H264ProfileName(s.m_h264Profile));
  e.h264Level.Set(H264LevelText(s.m_h264Level));
  const std::vector<OutputConfiguration> list = engine.Outputs();
  // The first output decides which codec's distances are recorded; with no outputs the H.264
  // values are taken.
  const bool mpeg = !list.empty() && IsMpegSinkType(list[0].sinkType);
  e.iFrameDistance.Set(mpeg ? s.m_mpegIFrameDistance : s.m_h264IFrameDistance);
  e.pFrameDistance.Set(mpeg ? s.m_mpegPFrameDistance : s.m_h264PFrameDistance);
  // The record holds seconds and the engine milliseconds, so 1500 becomes 1.5; MillisecondsOf
  // turns it back. Dividing by 1000.0 rather than 1000 keeps the fraction.
  e.audioDelay.Set(s.m_audioDelay / 1000.0);
  for (int k = 0; k < outputs; ++k) e.audioBitrates.push_back(SetEntry(engine.GetAudioBitrate(k)));
}

void CollectOutputs(CGraphBuilder& engine, PluginOptions& record, const EngineSettings& s) {
  OutputOptions& o = record.output;
  const std::vector<OutputConfiguration> list = engine.Outputs();
  // The record has a fixed number of destination slots; outputs beyond it are not recorded, and
  // the count below is cut the same way so that it never points past the slots.
  for (int k = 0; k < static_cast<int>(list.size()) && k < kProfileDestinations; ++k) {
    o.urls[k].Set(list[k].url);
    o.streamNames[k].Set(list[k].streamName);
  }
  o.destinationCount = std::min(static_cast<int>(list.size()), kProfileDestinations);
  o.previewEnable.Set(s.m_previewEnabled != 0 ? 1 : 0);
  o.previewUseOriginalSize.Set(s.m_previewUseOriginalSize != 0 ? 1 : 0);
  o.mp4MuxMode.Set(s.m_mp4MuxMode);
  o.mp4SegmentDuration.Set(s.m_mp4SegmentDuration);
  o.outputFormat.Set(engine.GetFirstOutputSinkType());
  ReconnectOptions& r = record.reconnect;
  r.attempts.Set(s.m_reconnectAttempts);
  r.interval.Set(s.m_reconnectPeriod);
  r.internalReconnect.Set(s.m_useInternalReconnect);
  r.unlimitedAttempts.Set(s.m_useUnlimitedReconnect);
  // There is no enable switch in the settings: a limit above 0 counts as enabled. With a limit of
  // 0 the switch is 0, and ApplyOption then ignores the duration.
  o.fileDurationEnable.Set(s.m_fileDurationLimit > 0 ? 1 : 0);
  o.fileDuration.Set(s.m_fileDurationLimit);
}

}  // namespace

// An output without a destination has no sink type: it is not classified
// (which would log a wrong destination for every save of a new engine).
int CGraphBuilder::GetFirstOutputSinkType() {
  const std::wstring destination = GetOutputURL(0);
  // The empty case has to be caught here, before the classification; callers get -1 for a missing
  // first output as for one without a URL.
  return destination.empty() ? -1 : GetSinkTypeFromUrl(destination);
}

// The keys the host set, with GetConfig's answers, in key order: settings
// only (see IsUncollectedKey), so a reload neither freezes live readings
// nor replays commands.
void CGraphBuilder::CollectOptionList(PluginOptions& record) {
  for (const auto& [key, stored] : m_configStore.Entries()) {
    if (IsUncollectedKey(key)) continue;
    const std::wstring answer = LookUpConfig(key, false);
    // A key with an empty answer is dropped. The leading true marks the pair as set, without which
    // SaveAdvancedOptions would not write it.
    if (!answer.empty()) record.options.push_back({true, key, answer});
  }
}

// Fills the record from the running engine. It must be a fresh one, since the lists are appended
// to and options that do not apply are left as they came. A negative engine state returns false
// before the record is touched.
bool CGraphBuilder::GetGBOption(PluginOptions& record) {
  if (EngineState() < 0) return false;
  // The placeholder goes into the engine's own settings and not just the record, so collecting
  // changes an empty description for good. It has to happen before the copy below is taken, or the
  // record would still get the empty text.
  UpdateSettings([](EngineSettings& s) {
    if (s.m_profileDescription.empty()) s.m_profileDescription = L"No Description";
  });
  const EngineSettings s = Settings();
  record.description.Set(s.m_profileDescription);
  orvaDbgLog(TRACE, 9, L"GetGBOption: +");
  record.activateKeyServer.Set(s.m_keyServerEnabled != 0 ? 1 : 0);
  CollectCapture(*this, record, s);
  CollectEncoding(*this, record, s);
  CollectOutputs(*this, record, s);
  CollectOptionList(record);
  orvaDbgLog(TRACE, 9, L"GetGBOption: -");
  return true;
}

}  // namespace engine
