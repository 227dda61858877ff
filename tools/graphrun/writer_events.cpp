/*
 * Turns a writer's graph event into one line of text. DescribeWriterEvent picks the layout by
 * event code, copies the record that param1 points to, and adds the sink id or file name that
 * param2 points to. Sink ids go through IdText, which masks them.
 */
#include "writer_events.h"

#include <cstring>

#include "common/log_mask.h"
#include "core/plugins/isowriter/sink/mp4_sink_events.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_events.h"
#include "winbase/text.h"

namespace graphrun {
namespace {

// The sink id is the URL, "+" and the stream name, which is often the
// publishing key: it is printed masked, as the writer's own log masks it.
std::string IdText(LONG_PTR param2) { return "id=" + MaskSinkId(param2 ? reinterpret_cast<const char*>(param2) : ""); }

// Each field is widened to long long so one loop can print them all. Every pair starts with a
// space, so the text can follow the id directly, as in "id=... packetsRtt=40".
std::string StatisticsText(const RTMPWriterStatistics& s) {
  const std::pair<const char*, long long> fields[] = {
      {"output_buffer_size", s.output_buffer_size},
      {"output_buffer_fillness", s.output_buffer_fillness},
      {"output_bitrate", s.output_bitrate},
      {"output_bitrate2", s.output_bitrate2},
      {"output_bitrate3", s.output_bitrate3},
      {"packetsRtt", s.packetsRtt},
      {"clientBytesReceived", s.clientBytesReceived},
      {"buffered_audio_packets", s.buffered_audio_packets},
      {"buffered_video_packets", s.buffered_video_packets},
      {"audio_bitrate", s.audio_bitrate},
      {"video_bitrate", s.video_bitrate},
      {"audioPacketsSent", s.audioPacketsSent},
      {"videoPacketsSent", s.videoPacketsSent},
  };
  std::string text;
  for (const auto& [name, value] : fields) text += std::string(" ") + name + "=" + std::to_string(value);
  return text;
}

}  // namespace

std::optional<std::string> DescribeWriterEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  // Both parameters carry addresses rather than values, and every known event needs the record
  // behind param1.
  if (!param1) return std::nullopt;
  if (code == EC_ORVA_RTMP_WRITER_STATUS) {
    LONG status = 0;
    std::memcpy(&status, reinterpret_cast<const void*>(param1), sizeof status);
    return "status=" + std::to_string(status) + " " + IdText(param2);
  }
  if (code == EC_ORVA_MP4_MUX_STATUS) {
    LONG status = 0;
    std::memcpy(&status, reinterpret_cast<const void*>(param1), sizeof status);
    // Without a file name the text ends after the number, as in "status=0".
    const std::string file = param2 ? " file=" + winbase::ToNarrow(reinterpret_cast<const wchar_t*>(param2)) : "";
    return "status=" + std::to_string(status) + file;
  }
  if (code == EC_ORVA_RTMP_WRITER_STATS) {
    RTMPWriterStatistics statistics{};
    std::memcpy(&statistics, reinterpret_cast<const void*>(param1), sizeof statistics);
    return IdText(param2) + StatisticsText(statistics);
  }
  return std::nullopt;
}

}  // namespace graphrun
