/*
 * Turns stream properties and clock times into the bodies of AMF0 data messages. Each builder
 * settles which properties will appear, announces their number at the start of the ECMA array,
 * then writes them and the end marker. The announced number and the writes are separate code, so a
 * property added to one needs the other changed too. FinishAmfPacket makes the packet, which is
 * null when the body could not be built.
 */
#include "core/plugins/rtmppush/rtmp/rtmp_metadata.h"

#include <ctime>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/rtmp/amf_writer.h"
#include "core/plugins/rtmppush/rtmp/rtmp_commands.h"
#include "winbase/format.h"

namespace {

constexpr int kLastYearWithoutDate = 1980;
constexpr int kAudioSampleSize = 16;

void WriteNumberProperty(AmfWriter& writer, const char* name, double value) {
  writer.WritePropertyName(name);
  writer.WriteNumber(value);
}

void WriteBooleanProperty(AmfWriter& writer, const char* name, bool value) {
  writer.WritePropertyName(name);
  writer.WriteBoolean(value);
}

void WriteStringProperty(AmfWriter& writer, const char* name, const char* value) {
  writer.WritePropertyName(name);
  writer.WriteString(value);
}

void WriteMetadataPrefix(AmfWriter& writer) {
  writer.WriteString("@setDataFrame");
  writer.WriteString("onMetaData");
}

// The calendar fields of a UTC time; the plain divisions of the seconds when
// the calendar cannot hold it.
std::tm UtcFields(std::int64_t seconds) {
  std::tm fields{};
  const std::time_t time = static_cast<std::time_t>(seconds);
  // gmtime_r fails when the year does not fit tm_year; the fields are then cleared and filled by
  // division.
  if (gmtime_r(&time, &fields) != nullptr) return fields;
  fields = std::tm{};
  fields.tm_sec = static_cast<int>(seconds % 60);
  fields.tm_min = static_cast<int>((seconds / 60) % 60);
  fields.tm_hour = static_cast<int>((seconds / 3600) % 24);
  fields.tm_mday = static_cast<int>((seconds / 86400) % 365);
  // 1901 is not above kLastYearWithoutDate, so BuildTimecode leaves the date out and the rough day
  // number above is not sent.
  fields.tm_year = 1901 - 1900;
  return fields;
}

}  // namespace

MediaPacketPtr BuildMetadata(const StreamMetadata& metadata) {
  const bool hasVideo = metadata.videoCodec != 0;
  const bool hasAudio = metadata.audioCodec != kNoAudioCodec;
  const bool isAvc = metadata.videoCodec == kVideoCodecAvc;
  // H.264 codes 4:2:0 pictures in even sizes, so 1279x720 is announced as 1280x720 with a
  // "clipright" of 1 and a "clipbottom" of 0.
  const int clipRight = isAvc && metadata.width % 2 != 0 ? 1 : 0;
  const int clipBottom = isAvc && metadata.height % 2 != 0 ? 1 : 0;
  // One odd side is enough to write all four clip properties, which is why the count below grows
  // by 4 at once.
  const bool writeClip = clipRight != 0 || clipBottom != 0;
  const bool writeProfile = hasVideo && isAvc && metadata.avcProfile > 0;
  const bool writeLevel = hasVideo && isAvc && metadata.avcLevel > 0;
  const bool writeAot = hasAudio && metadata.audioCodec == kAudioCodecAac && metadata.aacObjectType > 0;

  // Starts at 2 for "hasVideo" and "hasAudio", which are written in any case. AVC of even size
  // with profile and level adds 6 + 1 + 1, AAC with an object type adds 7 + 1, which makes 18.
  std::uint32_t count = 2;
  if (hasVideo) count += 6 + (writeProfile ? 1 : 0) + (writeLevel ? 1 : 0) + (writeClip ? 4 : 0);
  if (hasAudio) count += 7 + (writeAot ? 1 : 0);

  AmfWriter writer;
  WriteMetadataPrefix(writer);
  writer.WriteEcmaArrayStart(count);
  WriteBooleanProperty(writer, "hasVideo", hasVideo);
  if (hasVideo) {
    WriteNumberProperty(writer, "width", metadata.width + clipRight);
    WriteNumberProperty(writer, "height", metadata.height + clipBottom);
    WriteNumberProperty(writer, "framerate", metadata.frameRate);
    WriteStringProperty(writer, "videocodecid", "avc1");
    WriteNumberProperty(writer, "videodatarate", metadata.videoDataRate);
    WriteBooleanProperty(writer, "videoonly", !hasAudio);
    if (writeProfile) WriteNumberProperty(writer, "avcprofile", metadata.avcProfile);
    if (writeLevel) WriteNumberProperty(writer, "avclevel", metadata.avcLevel);
    if (writeClip) {
      WriteNumberProperty(writer, "clipleft", 0);
      WriteNumberProperty(writer, "cliptop", 0);
      WriteNumberProperty(writer, "clipright", clipRight);
      WriteNumberProperty(writer, "clipbottom", clipBottom);
    }
  }
  WriteBooleanProperty(writer, "hasAudio", hasAudio);
  if (hasAudio) {
    WriteStringProperty(writer, "audiocodecid", "mp4a");
    WriteNumberProperty(writer, "audiosamplerate", metadata.audioSampleRate);
    WriteNumberProperty(writer, "audiodatarate", metadata.audioDataRate);
    WriteNumberProperty(writer, "audiochannels", metadata.audioChannels);
    WriteBooleanProperty(writer, "stereo", metadata.audioChannels == 2);
    WriteNumberProperty(writer, "audiosamplesize", kAudioSampleSize);
    WriteBooleanProperty(writer, "audioonly", !hasVideo);
    // writeAot requires an object type above 0, so the value cannot turn negative; type 2 is
    // written as 1.
    if (writeAot) WriteNumberProperty(writer, "aacaot", metadata.aacObjectType - 1);
  }
  writer.WriteObjectEnd();
  return FinishAmfPacket(writer, "onMetaData");
}

MediaPacketPtr BuildEmptyMetadata() {
  AmfWriter writer;
  WriteMetadataPrefix(writer);
  writer.WriteEcmaArrayStart(0);
  // An ECMA array needs its end marker even when it announces no properties.
  writer.WriteObjectEnd();
  return FinishAmfPacket(writer, "onMetaData");
}

MediaPacketPtr BuildTimecode(std::int64_t seconds, std::int64_t microseconds) {
  const std::tm fields = UtcFields(seconds);
  const bool withDate = fields.tm_year + 1900 > kLastYearWithoutDate;
  // The division cuts off and does not round: 999999 microseconds give ".999" and not a carry into
  // the next second. The microseconds have to stay below one second to fit the three digits.
  const std::string time = winbase::FormatA("%02d:%02d:%02d.%03d", fields.tm_hour, fields.tm_min, fields.tm_sec,
                                            static_cast<int>(microseconds / 1000));
  AmfWriter writer;
  writer.WriteString("onFI");
  // Has to agree with the condition around "sd" below: two properties with the date, otherwise
  // "st" alone.
  writer.WriteEcmaArrayStart(withDate ? 2 : 1);
  if (withDate) {
    writer.WritePropertyName("sd");
    writer.WriteString(winbase::FormatA("%02d-%02d-%04d", fields.tm_mday, fields.tm_mon + 1, fields.tm_year + 1900));
  }
  writer.WritePropertyName("st");
  writer.WriteString(time);
  writer.WriteObjectEnd();
  return FinishAmfPacket(writer, "onFI");
}
