/*
 * Decodes a media file and measures how far each beep starts from its flash. Packets go to one of
 * two libavcodec decoders, and the frames are gathered in one record: the times at which pictures
 * turn bright, and the first channel's samples as one run. Only after both decoders are flushed is
 * that run searched around each flash for the generated beep. A failure comes back as a result
 * with its error text set and no flashes or offsets.
 */
#include "decoded_alignment.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "flash_beep.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace alignment {
namespace {

// Either side of the expected place, 4800 samples at 48 kHz. The fixture's beeps are a second
// apart, so the window around one flash cannot reach the next beep.
constexpr double kSearchSeconds = 0.1;

struct Decoder {
  AVCodecContext* context = nullptr;
  AVRational timeBase{0, 1};
  // avcodec_free_context takes a null context too, so a decoder that was never opened can be
  // destroyed.
  ~Decoder() { avcodec_free_context(&context); }
};

bool OpenDecoder(const AVStream* stream, Decoder* decoder) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  decoder->context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!decoder->context || avcodec_parameters_to_context(decoder->context, stream->codecpar) < 0) return false;
  // libavcodec needs the packets' time base to move a frame's time forward when it drops priming
  // samples from its start.
  decoder->context->pkt_timebase = stream->time_base;
  decoder->timeBase = stream->time_base;
  return avcodec_open2(decoder->context, codec, nullptr) == 0;
}

// An unknown time counts as 0 seconds.
double Seconds(int64_t time, AVRational base) { return time == AV_NOPTS_VALUE ? 0 : double(time) * av_q2d(base); }

// Channel 0 of a decoded frame as floats of full scale 1.
void AppendChannelZero(const AVFrame* frame, std::vector<float>* out) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  // Planar formats keep channel 0 alone in data[0]. Packed ones interleave the channels, so in
  // stereo sample n is at index 2n.
  const int step = av_sample_fmt_is_planar(format) ? 1 : frame->ch_layout.nb_channels;
  for (int n = 0; n < frame->nb_samples; ++n) {
    const int at = n * step;
    switch (av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_FLT: out->push_back(reinterpret_cast<const float*>(frame->data[0])[at]); break;
      case AV_SAMPLE_FMT_S16: out->push_back(reinterpret_cast<const int16_t*>(frame->data[0])[at] / 32768.0f); break;
      case AV_SAMPLE_FMT_S32:
        out->push_back(float(reinterpret_cast<const int32_t*>(frame->data[0])[at] / 2147483648.0));
        break;
      // A format not handled here adds silence, one value per sample, so the count of samples
      // still tells the time.
      default: out->push_back(0); break;
    }
  }
}

// The decoded streams: when each flash starts (a bright picture after a dark
// one) and the sound laid out from its first decoded sample's time.
struct Decoded {
  std::vector<double> flashes;
  std::vector<float> sound;
  double soundStart = -1;
  int rate = 0;
  // Carried from picture to picture, so that a flash lasting several pictures is recorded once, at
  // its first.
  bool lastBright = false;
};

void TakeFrame(const AVFrame* frame, const Decoder& decoder, Decoded* decoded) {
  const double time = Seconds(frame->best_effort_timestamp, decoder.timeBase);
  if (decoder.context->codec_type == AVMEDIA_TYPE_VIDEO) {
    long sum = 0;
    for (int y = 0; y < frame->height; ++y) {
      const uint8_t* row = frame->data[0] + long(y) * frame->linesize[0];
      for (int x = 0; x < frame->width; ++x) sum += row[x];
    }
    // Bright means a mean luma above 128, halfway between the fixture's black (16) and white
    // (235), which leaves room for coding errors.
    const bool bright = sum > 128L * frame->width * frame->height;
    if (bright && !decoded->lastBright) decoded->flashes.push_back(time);
    decoded->lastBright = bright;
    return;
  }
  // Negative means that no time has been taken yet. Later samples are placed by counting from this
  // time at the sample rate, not by their own frames' times.
  if (decoded->soundStart < 0) decoded->soundStart = time;
  decoded->rate = frame->sample_rate;
  AppendChannelZero(frame, &decoded->sound);
}

// Takes frames until the decoder has none ready. One packet may give no frame or several, because
// B-frames are held back for display order.
void Drain(Decoder* decoder, AVFrame* frame, Decoded* decoded) {
  while (avcodec_receive_frame(decoder->context, frame) == 0) {
    TakeFrame(frame, *decoder, decoded);
    av_frame_unref(frame);
  }
}

// Where the beep starts (sample position, with a fraction) nearest `expected`:
// the best correlation with the beep, refined between its neighbours.
double BeepStart(const std::vector<float>& sound, const std::vector<float>& beep, double expected, int rate) {
  const long last = long(sound.size()) - long(beep.size());
  // The window is clipped to positions where the whole beep fits in the sound, so score never
  // reads outside it. If nothing is left of the window, the loop does not run and the result is
  // `from`.
  const long from = std::max(0L, std::lround(expected - kSearchSeconds * rate));
  const long to = std::min(last, std::lround(expected + kSearchSeconds * rate));
  auto score = [&](long at) {
    double sum = 0;
    for (size_t n = 0; n < beep.size(); ++n) sum += double(sound[size_t(at) + n]) * beep[n];
    return sum;
  };
  long best = from;
  double bestScore = -1e300;
  for (long at = from; at <= to; ++at) {
    const double s = score(at);
    if (s > bestScore) best = at, bestScore = s;
  }
  // At an edge of the window a neighbour may lie outside the sound, so the whole sample is
  // returned. A beep at the very start of the sound, position 0, ends here.
  if (best <= from || best >= to) return double(best);
  const double before = score(best - 1), after = score(best + 1);
  const double curve = before - 2 * bestScore + after;
  // The top of the parabola through the three scores. With 8, 10 and 9 the curve is -3 and the
  // shift 0.5 * (8 - 9) / -3, about 0.17 of a sample towards the higher neighbour. A curve that is
  // not negative has no top.
  return curve < 0 ? best + 0.5 * (before - after) / curve : double(best);
}

DecodedAlignment Failure(const std::string& error) {
  DecodedAlignment failed;
  failed.error = error;
  return failed;
}

}  // namespace

DecodedAlignment DecodeAlignment(const std::filesystem::path& file) {
  DecodedAlignment result;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) != 0) return Failure("cannot open " + file.string());
  // Closes the input on every return below. The decoders are declared later and so are freed
  // first.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closer(
      format, [](AVFormatContext* f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(format, nullptr) < 0) return Failure("no stream information");
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (video < 0 || audio < 0) return Failure("no video or no audio stream");
  Decoder decoders[2];
  if (!OpenDecoder(format->streams[video], &decoders[0]) || !OpenDecoder(format->streams[audio], &decoders[1])) {
    return Failure("no decoder");
  }
  result.videoStart = Seconds(format->streams[video]->start_time, format->streams[video]->time_base);
  result.audioStart = Seconds(format->streams[audio]->start_time, format->streams[audio]->time_base);

  Decoded decoded;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (av_read_frame(format, packet) >= 0) {
    Decoder* decoder = packet->stream_index == video   ? &decoders[0]
                       : packet->stream_index == audio ? &decoders[1]
                                                       : nullptr;
    // Packets of other streams are skipped. Draining after each packet leaves the decoder ready to
    // accept the next one.
    if (decoder && avcodec_send_packet(decoder->context, packet) == 0) Drain(decoder, frame, &decoded);
    av_packet_unref(packet);
  }
  for (Decoder& decoder : decoders) {
    // A null packet tells the decoder that the stream has ended, so it hands out the frames it
    // still holds. Without it the last pictures and samples would be missing.
    avcodec_send_packet(decoder.context, nullptr);
    Drain(&decoder, frame, &decoded);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  if (decoded.rate <= 0) return Failure("no sound decoded");

  result.flashes = decoded.flashes;
  const std::vector<float> beep = Beep(decoded.rate);
  for (double flash : decoded.flashes) {
    // With sound from 0 s at 48 kHz, the flash at 1 s is expected at sample 48000. A beep found at
    // 48012 gives an offset of 0.00025 s; positive means that the sound is late.
    const double expected = (flash - decoded.soundStart) * decoded.rate;
    const double start = BeepStart(decoded.sound, beep, expected, decoded.rate);
    result.offsets.push_back(decoded.soundStart + start / decoded.rate - flash);
  }
  return result;
}

}  // namespace alignment
