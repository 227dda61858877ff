// The plugin-options layout: its reader and its writer.
#include <tinyxml.h>

#include "common/debuglog.h"
#include "engine/config/profile_layouts.h"
#include "engine/config/profile_lines.h"
#include "engine/config/profile_values.h"

namespace engine {
namespace {

// The four edges are independent: one that is missing from the element stays unset rather than
// becoming 0.
void ReadRegion(const TiXmlElement* region, VideoSourceOptions& source) {
  if (!region) return;
  ParseIntOption(source.regionBottom, ElementText(Child(region, "Bottom")));
  ParseIntOption(source.regionTop, ElementText(Child(region, "Top")));
  ParseIntOption(source.regionLeft, ElementText(Child(region, "Left")));
  ParseIntOption(source.regionRight, ElementText(Child(region, "Right")));
}

// Serves VideoSource1 and VideoSource2 alike; the caller chooses which of the record's sources is
// filled. The device text is fetched once so that it can be both logged and parsed.
void ReadVideoSource(const TiXmlElement* element, VideoSourceOptions& source) {
  const char* device = ElementText(Child(element, "Device"));
  if (device) orvaDbgLog(TRACE, 1, L" - Device");
  ParseStringOption(source.device, device);
  ParseIntOption(source.captureWidth, ElementText(Child(element, "Width")));
  ParseIntOption(source.captureHeight, ElementText(Child(element, "Height")));
  ParseDoubleOption(source.frameRate, ElementText(Child(element, "Framerate")));
  ParseStringOption(source.fileSource, ElementText(Child(element, "FileSource")));
  ReadRegion(Child(element, "CaptureRegion"), source);
}

// Each source is read only if its element exists, so a profile with just VideoSource2 leaves the
// first source unset.
void ReadCapture(const TiXmlElement* capture, PluginOptions& record) {
  if (!capture) return;
  orvaDbgLog(TRACE, 1, L" - Capture");
  if (const TiXmlElement* first = Child(capture, "VideoSource1")) {
    orvaDbgLog(TRACE, 1, L" - VideoSource");
    ReadVideoSource(first, record.capture.video[0]);
  }
  if (const TiXmlElement* second = Child(capture, "VideoSource2")) ReadVideoSource(second, record.capture.video[1]);
  // The AudioSource element may be absent, in which case the inner lookup hands a null parent to
  // the outer one.
  ParseStringOption(record.capture.audioDevice, ElementText(Child(Child(capture, "AudioSource"), "Device")));
  ParseIntOption(record.capture.showPropertyPage, ElementText(Child(capture, "ShowPropertyPage")));
}

// Fills the same EncodeOptions as the live-encoder reader, but from elements that sit directly
// under Video: Width and Height have no size element around them here. Video and Audio are
// independent, and either may be missing.
void ReadEncode(const TiXmlElement* encode, PluginOptions& record) {
  if (!encode) return;
  orvaDbgLog(TRACE, 1, L" - Encode");
  EncodeOptions& e = record.encode;
  if (const TiXmlElement* video = Child(encode, "Video")) {
    ConvertOpt(e.videoBitrates, ElementText(Child(video, "Datarate")));
    ConvertOpt(e.resizeWidths, ElementText(Child(video, "Width")));
    ConvertOpt(e.resizeHeights, ElementText(Child(video, "Height")));
    ParseStringOption(e.deinterlacing, ElementText(Child(video, "Deinterlacing")));
    ParseIntOption(e.videoEffect, ElementText(Child(video, "VideoEffect")));
    ParseIntOption(e.videoMixer, ElementText(Child(video, "VideoMixer")));
    ParseStringOption(e.overlayText, ElementText(Child(video, "OverlayText")));
  }
  if (const TiXmlElement* audio = Child(encode, "Audio")) {
    ParseDoubleOption(e.audioDelay, ElementText(Child(audio, "AudioDelay")));
    ConvertOpt(e.audioBitrates, ElementText(Child(audio, "Datarate")));
  }
}

// Unlike the live-encoder reader, a slot is used up only by a URL that has text, so the used slots
// have no gaps.
void ReadOutput(const TiXmlElement* output, PluginOptions& record) {
  if (!output) return;
  orvaDbgLog(TRACE, 1, L" - Output");
  OutputOptions& o = record.output;
  o.destinationCount = 0;
  const TiXmlElement* url = Child(output, "URL");
  // At most two URL elements are looked at, and empty ones count towards that limit. If the first
  // is empty and the second has text, the text lands in slot 0 and destinationCount becomes 1.
  for (int seen = 0; url && seen < 2; url = url->NextSiblingElement("URL"), ++seen) {
    if (const char* text = ElementText(url)) ParseStringOption(o.urls[o.destinationCount++], text);
  }
  ParseIntOption(o.outputFormat, ElementText(Child(output, "OutputFormat")));
  ParseIntOption(o.mp4MuxMode, ElementText(Child(output, "MP4MuxMode")));
  ParseStringOption(o.auth, ElementText(Child(output, "auth")));
  // Preview may be absent; both lookups below then start from a null parent.
  const TiXmlElement* preview = Child(output, "Preview");
  ParseIntOption(o.previewEnable, ElementText(Child(preview, "Enable")));
  ParseIntOption(o.previewUseOriginalSize, ElementText(Child(preview, "UseOriginalSize")));
}

// The indent is a parameter because the two sources are printed at different depths, 3 tabs for
// the first and 5 for the second.
void SaveVideoSource(std::wstring& out, const VideoSourceOptions& source, int indent) {
  SaveNode(out, source.device, L"Device", indent);
  SaveNode(out, source.captureWidth, L"Width", indent);
  SaveNode(out, source.captureHeight, L"Height", indent);
  SaveNode(out, source.frameRate, L"Framerate", indent);
  SaveNode(out, source.fileSource, L"FileSource", indent);
}

// VideoSource1 is written in any case, even empty, while VideoSource2 and AudioSource appear only
// when they have something to name. The literal indentation mixes tabs and spaces; that affects
// only the look, because the readers find elements by name.
void SaveCaptureSection(std::wstring& out, const PluginOptions& record) {
  const CaptureOptions& c = record.capture;
  out += L"\t<Capture>\r\n\t\t<VideoSource1>\r\n";
  SaveVideoSource(out, c.video[0], 3);
  out += L"    </VideoSource1>\r\n";
  const VideoSourceOptions& second = c.video[1];
  // A device or a file source is what makes the second source count. A width or frame rate alone
  // does not open the element.
  if (second.device.set || second.fileSource.set) {
    out += L"    <VideoSource2>\r\n";
    SaveVideoSource(out, second, 5);
    // One set edge is enough to open the region, and the unset edges print no line, so a partly
    // given region reads back with the same edges set.
    if (second.regionTop.set || second.regionBottom.set || second.regionLeft.set || second.regionRight.set) {
      out += L"    <CaptureRegion>\r\n";
      SaveNode(out, second.regionTop, L"Top", 6);
      SaveNode(out, second.regionBottom, L"Bottom", 6);
      SaveNode(out, second.regionLeft, L"Left", 6);
      SaveNode(out, second.regionRight, L"Right", 6);
      out += L"    </CaptureRegion>\r\n";
    }
    out += L"    </VideoSource2>\r\n";
  }
  // Tested here because SaveNode would skip only the Device line and leave an empty AudioSource
  // element behind.
  if (c.audioDevice.set) {
    out += L"    <AudioSource>\r\n";
    SaveNode(out, c.audioDevice, L"Device", 4);
    out += L"    </AudioSource>\r\n";
  }
  SaveNode(out, c.showPropertyPage, L"ShowPropertyPage", 3);
  out += L"    </Capture>\r\n";
}

// Width and Height are written without the size test of the live-encoder writer: any list that is
// not empty is printed, even if its first entry is 0. The Video and Audio elements are always
// present, so the closing literals need no conditions.
void SaveEncodingSection(std::wstring& out, const PluginOptions& record) {
  const EncodeOptions& e = record.encode;
  out += L"\t<Encode>\r\n\t\t<Video>\r\n";
  SaveListNode(out, e.videoBitrates, L"Datarate");
  SaveListNode(out, e.resizeWidths, L"Width");
  SaveListNode(out, e.resizeHeights, L"Height");
  SaveNode(out, e.deinterlacing, L"Deinterlacing", 3);
  SaveNode(out, e.videoEffect, L"VideoEffect", 3);
  SaveNode(out, e.videoMixer, L"VideoMixer", 3);
  SaveNode(out, e.overlayText, L"OverlayText", 3);
  out += L"\t\t</Video>\r\n\t\t<Audio>\r\n";
  SaveNode(out, e.audioDelay, L"AudioDelay", 3);
  SaveListNode(out, e.audioBitrates, L"Datarate");
  out += L"\t\t</Audio>\r\n\t</Encode>\r\n";
}

// Prints the record as it is and changes nothing in it, unlike the live-encoder output section, so
// a const reference is enough all the way up.
void SaveOutputSection(std::wstring& out, const PluginOptions& record) {
  const OutputOptions& o = record.output;
  out += L"\t<Output>\r\n";
  SaveNode(out, o.urls[0], L"URL", 2);
  SaveNode(out, o.streamNames[0], L"Stream", 2);
  SaveNode(out, o.outputFormat, L"OutputFormat", 2);
  SaveNode(out, o.mp4MuxMode, L"MP4MuxMode", 2);
  SaveNode(out, o.auth, L"auth", 2);
  // Written even when both preview values are unset; ReadOutput then finds the element without
  // children and leaves both unset.
  out += L"\t\t<Preview>\r\n";
  SaveNode(out, o.previewEnable, L"Enable", 3);
  SaveNode(out, o.previewUseOriginalSize, L"UseOriginalSize", 3);
  out += L"\t\t</Preview>\r\n\t</Output>\r\n";
}

}  // namespace

// Expects the root that ParsePluginOptionsXml has already matched by name and does not check it
// again. Sections are looked up by name, so their order in the document does not matter, and a
// missing one leaves its settings unset while the result is still true.
bool ParseOptionsPlugin(const TiXmlElement* root, PluginOptions& record) {
  orvaDbgLog(TRACE, 1, L"XML: ParseOptions 1");
  ReadCapture(Child(root, "Capture"), record);
  ReadEncode(Child(root, "Encode"), record);
  ReadOutput(Child(root, "Output"), record);
  ParseIntOption(record.activateKeyServer, ElementText(Child(root, "ActivateKeyServer")));
  orvaDbgLog(TRACE, 1, L"XML End.");
  return true;
}

// Appends to a text that already holds the XML declaration, as GetConfigXml does. The lambdas
// capture by reference, which works because SaveSection runs each one before it returns; the order
// of these calls is the order of the sections in the document.
void AppendPluginOptionsDocument(std::wstring& out, const PluginOptions& record) {
  out += L"<orvantisVelcasterPluginOptions>\r\n";
  SaveSection(L"SaveDescription", [&] { SaveNode(out, record.description, L"Description", 1); });
  SaveSection(L"SaveCaptureSection", [&] { SaveCaptureSection(out, record); });
  SaveSection(L"SaveEncodingSection", [&] { SaveEncodingSection(out, record); });
  SaveSection(L"SaveOutputSection", [&] { SaveOutputSection(out, record); });
  SaveSection(L"SaveNode", [&] { SaveNode(out, record.activateKeyServer, L"ActivateKeyServer", 1); });
  SaveSection(L"SaveAdvancedOptions", [&] { SaveAdvancedOptions(out, record.options); });
  out += L"</orvantisVelcasterPluginOptions>\r\n";
}

}  // namespace engine
