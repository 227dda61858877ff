/*
 * Makes the input of the sink tests and reads back their results. TestClip has ffmpeg encode a
 * transport stream, ReadSamples turns it into samples timed from 0, and a Feeder thread converts
 * these with ToPacket and puts them into the sink. EventRecorder and ModuleEvents collect
 * notifications under a lock, because they may arrive while the test thread reads, and hand out
 * copies. Probe and FlvTags then inspect the recorded file, which should be finished by that time.
 */
#include "sink_test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>

#include "com/bstr.h"
#include "common/event_callback.h"
#include "support/loopback.h"
#include "winbase/text.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace sinktest {
namespace {

// Created on first use and shared by the clips of the process, whose file names differ by their
// parameters.
orvatest::TempDir& ClipFolder() {
  static orvatest::TempDir dir("orva-sink-clip");
  return dir;
}

// The Annex B bytes without access unit delimiters (NAL type 9), which the
// transport stream muxer adds and a pin fed from an MP4 file never carries.
std::vector<BYTE> WithoutDelimiters(const std::vector<BYTE>& bytes) {
  // A 4-byte start code is found at its second zero, so both start code lengths give an offset to
  // 00 00 01.
  std::vector<size_t> starts;  // offsets of 00 00 01
  // Written as i + 3 <= size because size() - 3 would wrap around for inputs shorter than three
  // bytes.
  for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) starts.push_back(i);
  }
  std::vector<BYTE> kept;
  // For 00 00 00 01 09 F0 00 00 00 01 67 the starts are 1 and 7. The first unit ends at 6, once
  // the next code's extra zero is cut, and is dropped as type 9; the second is kept as 00 00 00 01
  // 67.
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t begin = starts[n];
    size_t end = n + 1 < starts.size() ? starts[n + 1] : bytes.size();
    if (end < bytes.size() && end > begin + 3 && bytes[end - 1] == 0) --end;  // the next one's 4-byte start code
    if (begin + 3 < bytes.size() && (bytes[begin + 3] & 0x1F) == 9) continue;
    // Together with the copied 00 00 01 this gives each kept unit a 4-byte start code, whatever
    // length it had before.
    kept.push_back(0);
    kept.insert(kept.end(), bytes.begin() + begin, bytes.begin() + end);
  }
  return kept;
}

// Reads the samples of a transport stream: Annex B video with its parameter
// sets before every key frame, ADTS audio.
bool ReadSamples(const std::filesystem::path& path, Clip* clip) {
  // Both exits after a successful open must close the format context; a failed open leaves nothing
  // to close.
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return false;
  }
  AVPacket* packet = av_packet_alloc();
  // Also stands for "no sample yet" until the first timed packet arrives.
  LONGLONG firstPts = AV_NOPTS_VALUE;
  while (av_read_frame(format, packet) >= 0) {
    const AVStream* stream = format->streams[packet->stream_index];
    const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    // Packets without a presentation time are skipped and not counted, so the frame counts match
    // the samples that are fed.
    if (packet->pts != AV_NOPTS_VALUE) {
      Sample sample;
      sample.track = video ? kVideoTrack : kAudioTrack;
      sample.bytes.assign(packet->data, packet->data + packet->size);
      if (video) sample.bytes = WithoutDelimiters(sample.bytes);
      sample.timeMs = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000});
      sample.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      // The smallest time, not the first one read: packets come in decode order with two streams
      // interleaved, so a later packet can have an earlier time.
      if (firstPts == AV_NOPTS_VALUE || sample.timeMs < firstPts) firstPts = sample.timeMs;
      ++(video ? clip->videoFrames : clip->audioFrames);
      clip->samples.push_back(std::move(sample));
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  // One origin for both tracks keeps their offset to each other. durationMs becomes the latest
  // start time and leaves out the length of that last sample.
  for (Sample& sample : clip->samples) {
    sample.timeMs -= firstPts;
    clip->durationMs = std::max(clip->durationMs, sample.timeMs);
  }
  return !clip->samples.empty();
}

// ffprobe may give a count as a string or a number; this accepts both, and std::stoi in Probe
// stops at the line end that toStyledString adds.
std::string JsonText(const Json::Value& value) {
  return value.isString() ? value.asString() : value.toStyledString();
}

}  // namespace

// The lock is held while ffmpeg runs, so two threads asking for the same clip don't both write its
// file. The returned reference stays valid because std::map doesn't move its entries when others
// are added.
const Clip& TestClip(int seconds, int bFrames, int keyInterval) {
  static std::mutex lock;
  static std::map<std::string, Clip> clips;
  std::lock_guard<std::mutex> guard(lock);
  const std::string name =
      "clip" + std::to_string(seconds) + "b" + std::to_string(bFrames) + "g" + std::to_string(keyInterval);
  auto found = clips.find(name);
  if (found != clips.end()) return found->second;
  const auto path = ClipFolder() / (name + ".ts");
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
      "-t " + std::to_string(seconds) + " -c:v libx264 -preset ultrafast -bf " + std::to_string(bFrames) + " -g " +
      std::to_string(keyInterval) + " -pix_fmt yuv420p -c:a aac -b:a 64k -f mpegts '" + path.string() + "'";
  // EXPECT lets the function go on, so after a failure the clip is still stored, possibly empty,
  // and later calls get that entry.
  EXPECT_EQ(orvatest::RunCommand(command), 0) << command;
  Clip clip;
  EXPECT_TRUE(ReadSamples(path, &clip)) << path;
  return clips.emplace(name, std::move(clip)).first->second;
}

// The bytes are copied, so the clip can be fed again in another loop with a different offset.
BS::MediaPacket* ToPacket(const Sample& sample, LONGLONG offsetMs) {
  const LONGLONG time = sample.timeMs + offsetMs;
  BS::MediaPacket* packet = BS::NewMediaPacket(static_cast<LONG>(sample.bytes.size()), time, time, BS::kNoTime);
  std::memcpy(packet->data, sample.bytes.data(), sample.bytes.size());
  packet->frame_type = sample.key ? BS::kFrameSync : BS::kFrameUnknown;
  return packet;
}

// Must agree with the size and rate in TestClip's ffmpeg command.
BS::TrackFormat VideoFormat() {
  BS::TrackFormat format;
  format.kind = BS::kTrackVideo;
  format.codec_id = BS::kCodecH264;
  format.video.width = 320;
  format.video.height = 240;
  format.video.frame_rate = 25.0;
  return format;
}

// Must agree with the 48000 Hz tone of TestClip, which ffmpeg's sine source makes in mono.
BS::TrackFormat AudioFormat() {
  BS::TrackFormat format;
  format.kind = BS::kTrackAudio;
  format.codec_id = BS::kCodecAac;
  format.audio.sample_rate = 48000;
  format.audio.channels = 1;
  return format;
}

// A failed ASSERT returns from this function only; the calling test goes on unless it checks for
// the failure itself.
void OpenWithBothTracks(CRTMPSink& sink, RTMPSinkSettings settings) {
  ASSERT_EQ(sink.Init(&settings, nullptr), 0);
  ASSERT_TRUE(sink.AddTrack(VideoFormat(), BS::kTrackVideo, nullptr));
  ASSERT_TRUE(sink.AddTrack(AudioFormat(), BS::kTrackAudio, nullptr));
}

// The address is held twice, in tcUrl and in host, port and application, so a test that changes
// one may have to change the other.
RTMPSinkSettings PublishSettings(int port) {
  RTMPSinkSettings settings;
  settings.tcUrl = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
  settings.host = "127.0.0.1";
  settings.application = "live";
  settings.streamName = "test";
  settings.port = port;
  settings.outputBufferSize = 65536;
  settings.outputPacketSize = 1400;
  settings.allowBFrames = 1;
  settings.reconnectAttempts = 5;
  settings.reconnectInterval = 200;
  settings.connectTimeoutS = 2;
  return settings;
}

// The thread holds references to the sink and the clip, so both must live until Join returns.
Feeder::Feeder(CRTMPSink& sink, const Clip& clip, int loops, bool paced) {
  thread_ = std::thread([&sink, &clip, loops, paced, this] {
    CEventHandle flushEvent(true);
    const auto start = std::chrono::steady_clock::now();
    for (int loop = 0; loop < loops; ++loop) {
      // The 40 ms is one frame at 25 fps: with durationMs at 1960 the second loop starts at 2000
      // and doesn't repeat the last time.
      const LONGLONG offset = loop * (clip.durationMs + 40);
      for (const Sample& sample : clip.samples) {
        // Waiting for a time counted from the start keeps delays from adding up. A B-frame that
        // follows a later reference frame in file order is already due and goes out at once.
        if (paced) std::this_thread::sleep_until(start + std::chrono::milliseconds(sample.timeMs + offset));
        sink.PutData(ToPacket(sample, offset), sample.track, true);
        sink.WaitForTrack(sample.track, &flushEvent);
      }
    }
    sink.SetEndOfStream(kVideoTrack);
    sink.SetEndOfStream(kAudioTrack);
    // Set last, so Done() means that both tracks have been ended.
    done_ = true;
  });
}

// The check allows a test to call Join itself before the destructor does so again.
void Feeder::Join() {
  if (thread_.joinable()) thread_.join();
}

HRESULT EventRecorder::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  // Status stays -1 and the statistics stay zero for events of other codes. param2 must point to a
  // terminated string, since it is copied into sinkId.
  Event event{static_cast<LONG>(code), -1, {}, reinterpret_cast<const char*>(param2)};
  if (code == EC_ORVA_RTMP_WRITER_STATUS) event.status = *reinterpret_cast<const LONG*>(param1);
  if (code == EC_ORVA_RTMP_WRITER_STATS) {
    std::memcpy(&event.statistics, reinterpret_cast<const void*>(param1), sizeof(event.statistics));
  }
  std::lock_guard<std::mutex> guard(lock_);
  events_.push_back(event);
  return S_OK;
}

std::vector<EventRecorder::Event> EventRecorder::Events() const {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

// Works on the copy from Events(), in order of arrival, so tests can compare the whole sequence.
std::vector<LONG> EventRecorder::Statuses() const {
  std::vector<LONG> statuses;
  for (const Event& event : Events()) {
    if (event.code == EC_ORVA_RTMP_WRITER_STATUS) statuses.push_back(event.status);
  }
  return statuses;
}

int EventRecorder::Count(LONG code) const {
  int count = 0;
  for (const Event& event : Events()) count += event.code == code ? 1 : 0;
  return count;
}

// The object's address is the registration's context, so it must stay in place until the
// destructor unregisters the same pair.
ModuleEvents::ModuleEvents() { RegisterEventCallback(reinterpret_cast<LONG_PTR>(this), &ModuleEvents::Callback); }

ModuleEvents::~ModuleEvents() { UnregisterEventCallback(reinterpret_cast<LONG_PTR>(this), &ModuleEvents::Callback); }

// Static because registration takes a plain function pointer; the context leads back to the
// object. Both texts are converted to strings of its own before returning.
LONG ModuleEvents::Callback(LONG_PTR context, BSTR name, const wchar_t* text) {
  auto* self = reinterpret_cast<ModuleEvents*>(context);
  std::lock_guard<std::mutex> guard(self->lock_);
  self->events_.emplace_back(winbase::ToNarrow(name), winbase::ToNarrow(text));
  return 0;
}

std::vector<std::string> ModuleEvents::Texts(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> texts;
  for (const auto& event : events_) {
    if (event.first == name) texts.push_back(event.second);
  }
  return texts;
}

int ModuleEvents::CountStartingWith(const std::string& name, const std::string& prefix) const {
  int count = 0;
  // rfind with position 0 tests only the start of the text, so a prefix found further in doesn't
  // count.
  for (const std::string& text : Texts(name)) count += text.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

Recording Probe(const std::filesystem::path& file) {
  const std::string output = orvatest::RunCommandOutput(
      "ffprobe -v error -count_frames -show_streams -show_packets -of json '" + file.string() + "'");
  Json::Value root;
  Json::Reader reader;
  Recording recording;
  // Output that isn't JSON leaves the default report with 0 frames, which the frame checks of a
  // test then show.
  if (!reader.parse(output, root)) return recording;
  std::map<int, StreamReport*> byIndex;
  std::map<StreamReport*, std::pair<LONGLONG, LONGLONG>> ptsRange;
  for (const Json::Value& stream : root["streams"]) {
    // A stream that isn't video is reported as audio, which suits recordings with at most one
    // stream of each.
    StreamReport* report = stream["codec_type"].asString() == "video" ? &recording.video : &recording.audio;
    report->codec = stream["codec_name"].asString();
    report->frames = std::stoi(JsonText(stream.get("nb_read_frames", "0")));
    report->width = stream.get("width", 0).asInt();
    report->height = stream.get("height", 0).asInt();
    byIndex[stream["index"].asInt()] = report;
  }
  for (const Json::Value& packet : root["packets"]) {
    // operator[] adds a null entry for an index no stream had, hence the check below.
    StreamReport* report = byIndex[packet["stream_index"].asInt()];
    if (report == nullptr) continue;
    if (report->dtsMs.empty()) report->firstPacketKey = packet["flags"].asString().find('K') != std::string::npos;
    // Taken as milliseconds without conversion: ffprobe prints times in the stream's time base,
    // which is 1/1000 for FLV.
    report->dtsMs.push_back(packet["dts"].asInt64());
    const LONGLONG pts = packet["pts"].asInt64();
    // The first packet sets both ends and later ones widen them. Times 0, 120, 40 in decode order
    // give 0 to 120, so a span of 120.
    auto [range, added] = ptsRange.try_emplace(report, pts, pts);
    range->second = {std::min(range->second.first, pts), std::max(range->second.second, pts)};
  }
  for (const auto& [report, range] : ptsRange) report->ptsSpanMs = range.second - range.first;
  return recording;
}

std::vector<FlvTag> FlvTags(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  constexpr size_t kFileHeader = 9 + 4;  // header and the first previous-tag size
  constexpr size_t kTagHeader = 11;
  std::vector<FlvTag> tags;
  for (size_t at = kFileHeader; at + kTagHeader <= bytes.size();) {
    // The data size is 24 bits, high byte first: 00 01 2C is 300.
    const size_t size = (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
    // A tag cut off at the end of the file is left out and ends the list.
    if (at + kTagHeader + size > bytes.size()) break;
    const auto data = bytes.begin() + static_cast<std::ptrdiff_t>(at + kTagHeader);
    tags.push_back({bytes[at], std::vector<BYTE>(data, data + static_cast<std::ptrdiff_t>(size))});
    // Skips the 4-byte previous-tag size too: from 13, a tag with 300 data bytes leads to 13 + 11
    // + 300 + 4 = 328.
    at += kTagHeader + size + 4;
  }
  return tags;
}

// Equal neighbours fail; an empty list or a single time passes.
bool StrictlyIncreasing(const std::vector<LONGLONG>& times) {
  for (size_t i = 1; i < times.size(); ++i) {
    if (times[i] <= times[i - 1]) return false;
  }
  return true;
}

}  // namespace sinktest
