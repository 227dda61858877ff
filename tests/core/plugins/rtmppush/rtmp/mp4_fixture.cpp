/*
 * Encodes a short test clip by running ffmpeg, then demuxes it with libavformat into a Clip held
 * in memory. MakeClip must have written the file before ReadClip can open it. ReadClip sorts
 * packets into the video or audio track by codec, converts their times to milliseconds and finally
 * shifts both tracks together. Both report failure by returning false with a reason in *error.
 */
#include "mp4_fixture.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
}

#include "support/temp_dir.h"

namespace rtmptest {

namespace {

// A missing time counts as 0. With a base of 1/12800, 512 ticks become 512 * 1000 / 12800 = 40 ms.
LONGLONG Milliseconds(int64_t time, AVRational base) {
  return time == AV_NOPTS_VALUE ? 0 : av_rescale_q(time, base, AVRational{1, 1000});
}

// Both tracks move by one shared offset, which keeps them in sync: audio starting at -21 and video
// at 0 become 0 and 21.
void ShiftToZero(Clip* clip) {
  LONGLONG earliest = std::numeric_limits<LONGLONG>::max();
  for (const ClipTrack* track : {&clip->video, &clip->audio}) {
    for (const ClipUnit& unit : track->units) earliest = std::min(earliest, unit.dts);
  }
  for (ClipTrack* track : {&clip->video, &clip->audio}) {
    for (ClipUnit& unit : track->units) {
      unit.dts -= earliest;
      unit.pts -= earliest;
    }
  }
}

}  // namespace

bool MakeClip(const std::filesystem::path& path, std::string* error) {
  const std::string command =
      "timeout -k 5 60 ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi "
      "-i sine=frequency=440:sample_rate=48000 -t 2 -c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p -c:a aac -b:a 96k "
      "-ac 2 " + path.string();
  if (orvatest::RunCommand(command) != 0) {
    *error = "ffmpeg could not make " + path.string();
    return false;
  }
  return true;
}

// Units are appended, so pass an empty Clip.
bool ReadClip(const std::filesystem::path& path, Clip* clip, std::string* error) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0 ||
      avformat_find_stream_info(context, nullptr) < 0) {
    *error = "libavformat cannot read " + path.string();
    // After a failed open the context is null, which this call accepts.
    avformat_close_input(&context);
    return false;
  }
  // Streams of other codecs keep a null entry, and their packets are skipped below.
  std::vector<ClipTrack*> tracks(context->nb_streams, nullptr);
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVCodecParameters* codec = context->streams[i]->codecpar;
    ClipTrack* track = codec->codec_id == AV_CODEC_ID_H264 ? &clip->video
                       : codec->codec_id == AV_CODEC_ID_AAC ? &clip->audio
                                                            : nullptr;
    if (track == nullptr) continue;
    tracks[i] = track;
    track->configuration.assign(codec->extradata, codec->extradata + codec->extradata_size);
    track->width = codec->width;
    track->height = codec->height;
    track->sampleRate = codec->sample_rate;
    track->channels = codec->ch_layout.nb_channels;
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(context, packet) >= 0) {
    ClipTrack* track = tracks[static_cast<std::size_t>(packet->stream_index)];
    if (track != nullptr) {
      const AVRational base = context->streams[packet->stream_index]->time_base;
      // The bytes are copied because the unref below releases the packet's buffer.
      track->units.push_back({std::vector<BYTE>(packet->data, packet->data + packet->size),
                              Milliseconds(packet->dts, base), Milliseconds(packet->pts, base),
                              (packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  // This also catches an absent track, whose configuration was never filled.
  if (clip->video.configuration.empty() || clip->audio.configuration.empty()) {
    *error = "the clip lacks its H.264 or AAC configuration";
    return false;
  }
  ShiftToZero(clip);
  return true;
}

}  // namespace rtmptest
