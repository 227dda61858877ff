// The live-encoder layout: its reader, its writer and the destination kinds
// its output section tells apart.
#include <tinyxml.h>

#include <cwctype>

#include "common/debuglog.h"
#include "engine/config/profile_layouts.h"
#include "engine/config/profile_lines.h"
#include "engine/config/profile_values.h"
#include "engine/pipeline/screen_capture.h"

namespace engine {
namespace {

// Works on a copy, one character for one character, so the length stays the same and an index
// found in the lowered text also holds for the original.
std::wstring ProfileLowered(const std::wstring& text) {
  std::wstring lowered = text;
  for (wchar_t& c : lowered) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return lowered;
}

// `prefix` at the start of the lower-cased URL and nowhere later.
bool BeginsOnlyWith(const std::wstring& url, const wchar_t* prefix) {
  const std::wstring lowered = ProfileLowered(url);
  return lowered.starts_with(prefix) && lowered.find(prefix, 1) == std::wstring::npos;
}

// Callers pass parents that may be null, such as an absent size or advanced element, so the lookup
// has to accept a null parent.
const char* ChildText(const TiXmlElement* parent, const char* name) { return ElementText(Child(parent, name)); }

// Fills both video sources from one video element. The first source's values come from device,
// CapMode and device_options, the second's from device2 and device2_options, and size, frame rate
// and colorspace are shared elements that carry a value for each source.
void ReadVideoCapture(const TiXmlElement* video, PluginOptions& record) {
  if (!video) return;
  orvaDbgLog(TRACE, 1, L" - video");
  // A reference to the array inside the record, not a copy: the assignments below and
  // ParseDeviceOptions, which receives the whole record and a source index, work on the same two
  // sources.
  VideoSourceOptions(&sources)[2] = record.capture.video;
  if (Child(video, "device")) orvaDbgLog(TRACE, 1, L" - device");
  ParseStringOption(sources[0].device, ChildText(video, "device"));
  if (Child(video, "CapMode")) orvaDbgLog(TRACE, 1, L" - Capture Mode");
  ParseIntOption(sources[0].sourceMode, ChildText(video, "CapMode"));
  if (const TiXmlElement* options = Child(video, "device_options")) {
    orvaDbgLog(TRACE, 1, L" - device_options");
    // A failure here is only logged. Reading goes on, and the profile as a whole still loads.
    if (!ParseDeviceOptions(options, record, 0)) orvaDbgLog(TRACE, 1, L"ParseDeviceOptions: Failed for device_options");
  }
  if (Child(video, "device2")) orvaDbgLog(TRACE, 1, L" - device2");
  ParseStringOption(sources[1].device, ChildText(video, "device2"));
  if (const TiXmlElement* options = Child(video, "device2_options")) {
    orvaDbgLog(TRACE, 1, L" - device2_options");
    if (!ParseDeviceOptions(options, record, 1)) {
      orvaDbgLog(TRACE, 1, L"ParseDeviceOptions: Failed for device2_options");
    }
  }
  const TiXmlElement* size = Child(video, "size");
  // The shared elements are split into temporaries first, index 0 for the first source and index 1
  // for the second. Only the halves that were set are copied over, so a missing half leaves what
  // the record already holds for that source.
  IntOption widths[2], heights[2], colorspaces[2];
  DoubleOption rates[2];
  ParseSplitInt(widths, ChildText(size, "width"));
  ParseSplitInt(heights, ChildText(size, "height"));
  ParseSplitDouble(rates, ChildText(video, "frame_rate"));
  ParseSplitInt(colorspaces, ChildText(video, "colorspace"));
  for (int i = 0; i < 2; ++i) {
    if (widths[i].set) sources[i].captureWidth = widths[i];
    if (heights[i].set) sources[i].captureHeight = heights[i];
    if (rates[i].set) sources[i].frameRate = rates[i];
    if (colorspaces[i].set) sources[i].colorspace = colorspaces[i];
  }
  ParseIntOption(sources[0].crossbarInput, ChildText(video, "crossbar_input"));
}

void ReadLiveEncoderCapture(const TiXmlElement* capture, PluginOptions& record) {
  if (!capture) return;
  orvaDbgLog(TRACE, 1, L" - capture");
  ReadVideoCapture(Child(capture, "video"), record);
  if (const TiXmlElement* audio = Child(capture, "audio")) {
    ParseStringOption(record.capture.audioDevice, ChildText(audio, "device"));
    ParseIntOption(record.capture.audioCrossbarInput, ChildText(audio, "crossbar_input"));
    ParseIntOption(record.capture.audioSampleRate, ChildText(audio, "sample_rate"));
    ParseIntOption(record.capture.audioInputVolume, ChildText(audio, "input_volume"));
  }
}

// Each list or value goes straight into the encode part of the record. The element names pair with
// the same fields in SaveEncodingSectionFmle, for instance keyframe_frequency with iFrameDistance
// and gop with pFrameDistance, so a name changed here has to change there too.
void ReadLiveEncoderEncode(const TiXmlElement* encode, PluginOptions& record) {
  if (!encode) return;
  orvaDbgLog(TRACE, 1, L" - encode");
  EncodeOptions& e = record.encode;
  if (const TiXmlElement* video = Child(encode, "video")) {
    ConvertOpt(e.videoBitrates, ChildText(video, "datarate"));
    const TiXmlElement* size = Child(video, "size");
    ConvertOpt(e.resizeWidths, ChildText(size, "width"));
    ConvertOpt(e.resizeHeights, ChildText(size, "height"));
    const TiXmlElement* advanced = Child(video, "advanced");
    ParseStringOption(e.h264Profile, ChildText(advanced, "profile"));
    ParseStringOption(e.h264Level, ChildText(advanced, "level"));
    ParseIntOption(e.iFrameDistance, ChildText(advanced, "keyframe_frequency"));
    ParseIntOption(e.pFrameDistance, ChildText(advanced, "gop"));
    ParseStringOption(e.deinterlacing, ChildText(video, "deinterlacing"));
    ParseIntOption(e.videoMixer, ChildText(video, "videomixer"));
    ConvertOpt(e.frameRates, ChildText(video, "output_framerate"));
  }
  // Looked up from the encode element and outside the video block, so audio bitrates are read even
  // when there is no video element.
  ConvertOpt(e.audioBitrates, ChildText(Child(encode, "audio"), "datarate"));
}

void ReadReconnect(const TiXmlElement* reconnect, PluginOptions& record) {
  if (!reconnect) return;
  orvaDbgLog(TRACE, 1, L" - reconnect");
  ReconnectOptions& r = record.reconnect;
  ParseIntOption(r.attempts, ChildText(reconnect, "attempts"));
  ParseIntOption(r.interval, ChildText(reconnect, "interval"));
  IntOption restartGraph;
  ParseIntOption(restartGraph, ChildText(reconnect, "restartgraph"));
  // restartgraph has the opposite sense of internalReconnect: 0 becomes 1 and any other number
  // becomes 0.
  if (restartGraph.set) r.internalReconnect.Set(restartGraph.value == 0 ? 1 : 0);
  IntOption internal;
  ParseIntOption(internal, ChildText(reconnect, "internalreconnect"));
  // Read after restartgraph so that an explicit internalreconnect wins. With restartgraph 1 and
  // internalreconnect 1 the setting is first 0 and ends as 1.
  if (internal.set) r.internalReconnect = internal;
  ParseIntOption(r.unlimitedAttempts, ChildText(reconnect, "unlimitedattempts"));
}

void ReadFileLimit(const TiXmlElement* output, OutputOptions& o) {
  const TiXmlElement* limit = Child(output, "limitbyduration");
  if (!limit) return;
  BoolOption enable;
  ParseBoolOption(enable, ChildText(limit, "enable"));
  ParseIntOption(o.fileDuration, ChildText(limit, "duration"));
  // Must follow the parsing of duration, because it replaces the parsed number: enable false with
  // duration 600 ends as -1. Without an enable value the duration stays as read.
  if (enable.set && !enable.value) o.fileDuration.Set(-1);
}

// Gives destination slots out in document order, and within one output element in the order
// stream, rtmp, file. An output holding both a stream and a file therefore takes two slots. A slot
// is taken even when its url or path has no text; it then stays unset and SaveOutputSectionFmle
// passes over it.
void ReadOutputs(const TiXmlElement* root, OutputOptions& o) {
  o.destinationCount = 0;
  for (const TiXmlElement* output = Child(root, "output"); output && o.destinationCount < kProfileDestinations;
       output = output->NextSiblingElement("output")) {
    orvaDbgLog(TRACE, 1, L" - output");
    // The limit is tested again for each kind, since one output element can take up to three
    // slots. If the stream fills slot 9 the count becomes 10, and without the next test the rtmp
    // branch would write past the end of urls.
    if (const TiXmlElement* stream = Child(output, "stream"); stream && o.destinationCount < kProfileDestinations) {
      ParseStringOption(o.urls[o.destinationCount++], ChildText(stream, "url"));
    }
    if (const TiXmlElement* rtmp = Child(output, "rtmp"); rtmp && o.destinationCount < kProfileDestinations) {
      // The index is kept because the count has already moved on, and the URL and its stream name
      // must land in the same slot.
      const int slot = o.destinationCount++;
      ParseStringOption(o.urls[slot], ChildText(rtmp, "url"));
      const char* name = ChildText(rtmp, "stream");
      if (name && o.urls[slot].set) {
        StringOption parsed;
        ParseStringOption(parsed, name);
        o.streamNames[slot].value = parsed.value;  // its set flag stays as it was
      }
    }
    if (const TiXmlElement* file = Child(output, "file"); file && o.destinationCount < kProfileDestinations) {
      ParseStringOption(o.urls[o.destinationCount++], ChildText(file, "path"));
      ReadFileLimit(output, o);
    }
  }
}

// Writes the two sources side by side: where both have a value, a pair element holds them
// together, so widths 1280 and 640 become 1280;640. CapMode is printed only when the first device
// is a desktop-capture name.
void SaveCaptureSectionFmle(std::wstring& out, const PluginOptions& record) {
  const VideoSourceOptions& first = record.capture.video[0];
  const VideoSourceOptions& second = record.capture.video[1];
  out += L"\t<capture>\r\n\t\t<video>\r\n";
  orvaDbgLog(TRACE, 9, L"Save Video device Node: %s", first.device.value.c_str());
  SaveNode(out, first.device, L"device", 3);
  if (IsDesktopCaptureDeviceName(first.device.value)) {
    SaveNode(out, first.sourceMode, L"CapMode", 3);
    orvaDbgLog(TRACE, 9, L"Save Screen Capture Mode Node: %d", first.sourceMode.value);
  }
  SaveNode(out, second.device, L"device2", 3);
  SaveNode(out, first.crossbarInput, L"crossbar_input", 3);
  SavePairNode(out, first.frameRate, second.frameRate, L"frame_rate");
  SavePairNode(out, first.colorspace, second.colorspace, L"colorspace");
  // The first source alone decides whether the size element is opened. Either of its dimensions is
  // enough, and an unset one prints no line.
  if (first.captureWidth.set || first.captureHeight.set) {
    out += L"\t\t\t<size>\r\n";
    SavePairNode(out, first.captureWidth, second.captureWidth, L"width");
    SavePairNode(out, first.captureHeight, second.captureHeight, L"height");
    out += L"\t\t\t</size>\r\n";
  }
  out += L"\t\t</video>\r\n";
  const CaptureOptions& c = record.capture;
  if (c.audioDevice.set) {
    out += L"\t\t<audio>\r\n";
    orvaDbgLog(TRACE, 9, L"Save Audio device Node: %s", c.audioDevice.value.c_str());
    SaveNode(out, c.audioDevice, L"device", 3);
    // For the device text "-1" the device line is the only one in the audio element; the other
    // audio settings are left out even if they are set.
    if (c.audioDevice.value != L"-1") {
      SaveNode(out, c.audioCrossbarInput, L"crossbar_input", 3);
      SaveNode(out, c.audioSampleRate, L"sample_rate", 3);
      SaveNode(out, c.audioInputVolume, L"input_volume", 3);
    }
    out += L"\t\t</audio>\r\n";
  }
  out += L"\t</capture>\r\n";
}

void SaveEncodingSectionFmle(std::wstring& out, const PluginOptions& record) {
  const EncodeOptions& e = record.encode;
  out += L"\t<encode>\r\n\t\t<video>\r\n";
  SaveListNode(out, e.videoBitrates, L"datarate");
  // The empty checks must come before the [0] accesses. Only the first entry of each list is
  // tested: widths starting with 0 suppress the whole size element, while 1280 followed by 0 is
  // written as it is.
  if (!e.resizeWidths.empty() && !e.resizeHeights.empty() && e.resizeWidths[0].value >= 1 &&
      e.resizeHeights[0].value >= 1) {
    out += L"\t\t\t<size>\r\n";
    SaveListNode(out, e.resizeWidths, L"width");
    SaveListNode(out, e.resizeHeights, L"height");
    out += L"\t\t\t</size>\r\n";
  }
  // The container is written even when all four values are unset, in which case it is simply
  // empty.
  out += L"\t\t\t<advanced>\r\n";
  SaveNode(out, e.h264Profile, L"profile", 4);
  SaveNode(out, e.h264Level, L"level", 4);
  SaveNode(out, e.iFrameDistance, L"keyframe_frequency", 4);
  SaveNode(out, e.pFrameDistance, L"gop", 4);
  out += L"\t\t\t</advanced>\r\n";
  SaveNode(out, e.deinterlacing, L"deinterlacing", 3);
  SaveNode(out, e.videoMixer, L"videomixer", 3);
  SaveListNode(out, e.frameRates, L"output_framerate");
  out += L"\t\t</video>\r\n\t\t<audio>\r\n";
  SaveListNode(out, e.audioBitrates, L"datarate");
  out += L"\t\t</audio>\r\n\t</encode>\r\n";
}

void SaveReconnectIntervalFmle(std::wstring& out, const PluginOptions& record) {
  const ReconnectOptions& r = record.reconnect;
  out += L"\t<reconnectinterval>\r\n";
  SaveNode(out, r.attempts, L"attempts", 2);
  SaveNode(out, r.interval, L"interval", 2);
  SaveNode(out, r.internalReconnect, L"internalreconnect", 2);
  SaveNode(out, r.unlimitedAttempts, L"unlimitedattempts", 2);
  out += L"\t</reconnectinterval>\r\n";
}

// Changes the record as well as printing it, which is why it takes a non-const reference. An unset
// enable counts as 0 because that is the default value, so it prints no enable line but still a
// duration of 0. Enable 0 with duration 600 also prints 0.
void SaveLimitByDurationFmle(std::wstring& out, OutputOptions& o) {
  out += L"\t\t\t<limitbyduration>\r\n";
  SaveNode(out, o.fileDurationEnable, L"enable", 4);
  if (o.fileDurationEnable.value == 0) o.fileDuration.Set(0);
  SaveNode(out, o.fileDuration, L"duration", 4);
  out += L"\t\t\t</limitbyduration>\r\n";
}

void SaveOutputSectionFmle(std::wstring& out, OutputOptions& o) {
  for (int k = 0; k < o.destinationCount && k < kProfileDestinations; ++k) {
    if (!o.urls[k].set) continue;
    out += L"\t<output>\r\n";
    if (IsRtmpUrl(o.urls[k].value)) {
      out += L"\t\t<rtmp>\r\n";
      SaveNode(out, o.urls[k], L"url", 3);
      SaveNode(out, o.streamNames[k], L"stream", 3);
      out += L"\t\t</rtmp>\r\n";
    } else if (IsFileOutputUrl(o.urls[k].value)) {
      out += L"\t\t<file>\r\n";
      SaveNode(out, o.urls[k], L"path", 3);
      SaveLimitByDurationFmle(out, o);
      out += L"\t\t</file>\r\n";
    } else {
      out += L"\t\t<stream>\r\n";
      SaveNode(out, o.urls[k], L"url", 3);
      out += L"\t\t</stream>\r\n";
    }
    out += L"\t</output>\r\n";
  }
}

}  // namespace

bool IsRtmpUrl(const std::wstring& url) { return BeginsOnlyWith(url, L"rtmp://"); }

bool IsFileOutputUrl(const std::wstring& url) {
  if (BeginsOnlyWith(url, L"file://")) return true;
  const std::wstring lowered = ProfileLowered(url);
  // The last ":\" must sit at index 1, right after a one-letter drive: "c:\rec.mp4" qualifies.
  if (lowered.rfind(L":\\") == 1) return true;
  // Text without any scheme separator counts as a file, which covers relative and network paths
  // and also the empty string.
  return lowered.find(L"://") == std::wstring::npos;
}

// Missing sections are not an error: their settings stay unset and the result is still true.
// ParsePluginOptionsXml sends every root here that is not the plugin-options one, so the root name
// cannot be relied on.
bool ParseOptionsFmle(const TiXmlElement* root, PluginOptions& record) {
  orvaDbgLog(TRACE, 1, L"XML: ParseOptions 2");
  ParseStringOption(record.description, ChildText(root, "description"));
  ReadLiveEncoderCapture(Child(root, "capture"), record);
  ReadLiveEncoderEncode(Child(root, "encode"), record);
  ReadReconnect(Child(root, "reconnectinterval"), record);
  ReadOutputs(root, record.output);
  ParseOptionList(Child(root, "option"), record);
  return true;
}

// The record is taken by value because SaveLimitByDurationFmle may overwrite the file duration;
// the caller's settings must not change through saving. The XML declaration has to be in the text
// already.
void AppendFmleDocument(std::wstring& out, PluginOptions record) {
  out += L"<profile>\r\n";
  SaveSection(L"SaveDescription", [&] { SaveNode(out, record.description, L"description", 1); });
  SaveSection(L"SaveCaptureSectionFMLE", [&] { SaveCaptureSectionFmle(out, record); });
  SaveSection(L"SaveEncodingSectionFMLE", [&] { SaveEncodingSectionFmle(out, record); });
  SaveSection(L"SaveReconnectIntervalFMLE", [&] { SaveReconnectIntervalFmle(out, record); });
  SaveSection(L"SaveOutputSectionFMLE", [&] { SaveOutputSectionFmle(out, record.output); });
  SaveSection(L"SaveAdvancedOptions", [&] { SaveAdvancedOptions(out, record.options); });
  out += L"</profile>\r\n";
}

}  // namespace engine
