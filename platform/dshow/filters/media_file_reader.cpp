/*
 * Demultiplexes a media file with libavformat and hands out its H.264, AAC, MPEG-2 video, MPEG
 * audio and PCM data as access units timed in 100 ns units. Opening probes the file, describes the
 * streams it can deliver and gives each a converter. After that, reading is pulled by the caller:
 * ReadUnit reads packets until a converter has put a unit in the ready_ queue. One packet object
 * is reused throughout, so each step has to leave it blank for the next. The first failure is kept
 * in failure_ and reported once the units queued before it are gone.
 */
#include "dshow/filters/media_file_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "dshow/filters/aac_config.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/codec_par.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/rational.h>
}

namespace dshowfilters {
namespace {

// One tick is 100 ns: a timestamp of 90000 in a 1/90000 time base becomes 10000000.
constexpr AVRational kReferenceTimeBase{1, 10000000};

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The AAC configuration of a stream: the container's AudioSpecificConfig,
// else one made from the stream parameters (streams that carry ADTS already).
std::optional<AacConfig> AacConfigOf(const AVCodecParameters& parameters) {
  if (parameters.extradata_size > 0) {
    return ParseAudioSpecificConfig({parameters.extradata, static_cast<std::size_t>(parameters.extradata_size)});
  }
  AacConfig config;
  // FFmpeg numbers AAC profiles one below the MPEG-4 object type, so its low complexity profile,
  // 1, becomes object type 2. A negative profile means unknown, and low complexity is assumed.
  config.objectType = parameters.profile >= 0 ? parameters.profile + 1 : 2;
  config.frequencyIndex = FrequencyIndexOfRate(parameters.sample_rate);
  const int channels = parameters.ch_layout.nb_channels;
  // AAC has no channel configuration 8; eight channels are written as configuration 7.
  config.channelConfig = channels == 8 ? 7 : channels;
  return config;
}

void FillVideo(const AVStream& stream, ElementaryStream* info) {
  info->width = stream.codecpar->width;
  info->height = stream.codecpar->height;
  // The average rate is preferred; r_frame_rate stands in when there is none. If neither is
  // usable, the rate fields keep their defaults.
  AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    info->frameRateNum = rate.num;
    info->frameRateDen = rate.den;
  }
  if (info->width <= 0 || info->height <= 0) return;
  AVRational sampleAspect = stream.codecpar->sample_aspect_ratio;
  if (sampleAspect.num <= 0 || sampleAspect.den <= 0) sampleAspect = {1, 1};
  // The picture's aspect is its size times the shape of a sample: 720x576 with samples of 16:15
  // gives 11520:8640, reduced to 4:3. The products are formed in 64 bits because large dimensions
  // could overflow an int.
  av_reduce(&info->pictureAspectX, &info->pictureAspectY, std::int64_t{info->width} * sampleAspect.num,
            std::int64_t{info->height} * sampleAspect.den, INT32_MAX);
}

void FillAudio(const AVStream& stream, ElementaryStream* info) {
  info->sampleRate = stream.codecpar->sample_rate;
  info->channels = stream.codecpar->ch_layout.nb_channels;
}

// The description of a stream the filters deliver; empty for any other.
std::optional<ElementaryStream> DescribeStream(const AVStream& stream) {
  const AVCodecParameters& parameters = *stream.codecpar;
  ElementaryStream info;
  info.index = stream.index;
  info.bitRate = parameters.bit_rate;
  switch (parameters.codec_id) {
    case AV_CODEC_ID_H264:
      info.codec = StreamCodec::kH264;
      FillVideo(stream, &info);
      return info;
    case AV_CODEC_ID_MPEG2VIDEO:
      info.codec = StreamCodec::kMpeg2Video;
      FillVideo(stream, &info);
      info.codecPrivate.assign(parameters.extradata, parameters.extradata + parameters.extradata_size);
      return info;
    case AV_CODEC_ID_AAC: {
      const std::optional<AacConfig> config = AacConfigOf(parameters);
      // AAC leaves this reader as ADTS frames, so a stream whose configuration an ADTS header
      // cannot express is treated like an unsupported codec.
      if (!config || !FitsAdts(*config)) return std::nullopt;
      info.codec = StreamCodec::kAac;
      FillAudio(stream, &info);
      // The configuration the ADTS frames carry, as an AAC encoder states it.
      const auto bytes = MakeAudioSpecificConfig(*config);
      info.codecPrivate.assign(bytes.begin(), bytes.end());
      return info;
    }
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
      info.codec = StreamCodec::kMpegAudio;
      info.mpegLayer = parameters.codec_id == AV_CODEC_ID_MP1 ? 1 : parameters.codec_id == AV_CODEC_ID_MP2 ? 2 : 3;
      FillAudio(stream, &info);
      return info;
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
      info.codec = StreamCodec::kPcm;
      FillAudio(stream, &info);
      // The size follows from the codec id, for example 24 for AV_CODEC_ID_PCM_S24LE.
      info.bitsPerSample = av_get_bits_per_sample(parameters.codec_id);
      return info;
    default:
      return std::nullopt;
  }
}

// Probes the streams with single-threaded decoders: probing decodes only a few
// frames, and a threaded decoder would first start a thread per core, each
// with frames of its own, which costs far more than the decoding itself.
int FindStreamInfo(AVFormatContext* context) {
  // libavformat expects one dictionary per stream existing at the call. It leaves the options it
  // did not use in them, so each is freed afterwards, whatever the result.
  std::vector<AVDictionary*> options(context->nb_streams, nullptr);
  for (AVDictionary*& streamOptions : options) av_dict_set(&streamOptions, "threads", "1", 0);
  const int result = avformat_find_stream_info(context, options.data());
  for (AVDictionary*& streamOptions : options) av_dict_free(&streamOptions);
  return result;
}

}  // namespace

// Turns the packets of one stream into access units: H.264 from length
// prefixes to start codes (through libavcodec's bitstream filter), raw AAC
// into ADTS frames, anything else copied.
class MediaFileReader::StreamConverter {
 public:
  StreamConverter(const AVStream& stream, const ElementaryStream& info, std::int64_t timeZero)
      : timeBase_(stream.time_base), timeZero_(timeZero) {
    // DescribeStream has already refused AAC streams without a usable configuration, so this sets
    // aac_ for each AAC stream that gets here.
    if (info.codec == StreamCodec::kAac) aac_ = AacConfigOf(*stream.codecpar);
  }
  ~StreamConverter() { av_bsf_free(&annexB_); }

  // Sets up the H.264 conversion when the stream carries length prefixes.
  bool Init(const AVStream& stream, std::string* error) {
    const AVCodecParameters& parameters = *stream.codecpar;
    // Extradata starting with 1 is an MP4-style configuration record, whose version byte that is;
    // data with start codes begins with 0 instead. Without such a record annexB_ stays null and
    // packets pass through unfiltered.
    const bool lengthPrefixed = parameters.codec_id == AV_CODEC_ID_H264 && parameters.extradata_size > 0 &&
                                parameters.extradata[0] == 1;
    if (!lengthPrefixed) return true;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
    int result = filter ? av_bsf_alloc(filter, &annexB_) : AVERROR_BSF_NOT_FOUND;
    // The filter needs its input parameters and time base before av_bsf_init. Each step runs only
    // if the one before succeeded, and the destructor frees a half-built filter.
    if (result >= 0) result = avcodec_parameters_copy(annexB_->par_in, stream.codecpar);
    if (result >= 0) {
      // AppendUnit converts times by the stream's own time base, so the filter is set to work in
      // it too.
      annexB_->time_base_in = stream.time_base;
      result = av_bsf_init(annexB_);
    }
    if (result < 0) *error = "cannot convert H.264 stream " + std::to_string(stream.index) + ": " + AvErrorText(result);
    return result >= 0;
  }

  // Written by SelectStreams; a converter that is not selected gets no packets and is not flushed.
  // Streams count as selected until a choice is made.
  bool selected = true;

  // Converts a packet (taking its data) and appends the units to `units`;
  // a failure leaves its reason in *error.
  void Convert(AVPacket* packet, std::deque<AccessUnit>* units, std::string* error) {
    if (!annexB_) {
      AppendUnit(packet, units, error);
      return;
    }
    // On success the filter takes over the packet's data and leaves the packet blank, so Drain can
    // receive into the same object. On failure the packet still owns its data and must be released
    // here.
    const int result = av_bsf_send_packet(annexB_, packet);
    if (result < 0) {
      *error = "damaged H.264 data in stream " + std::to_string(packet->stream_index) + ": " + AvErrorText(result);
      av_packet_unref(packet);
      return;
    }
    Drain(packet, units, error);
  }

  // Hands out what the conversion still holds at the end of the file.
  void Flush(AVPacket* packet, std::deque<AccessUnit>* units, std::string* error) {
    if (!annexB_) return;
    // A null packet tells the filter that no more input comes; Drain then collects what is left
    // until AVERROR_EOF.
    av_bsf_send_packet(annexB_, nullptr);
    Drain(packet, units, error);
  }

 private:
  // One input packet may give no unit, one or several, so this receives until the filter asks for
  // more input (EAGAIN) or has ended (EOF), both normal exits. Stopping earlier could make the
  // next send be refused.
  void Drain(AVPacket* packet, std::deque<AccessUnit>* units, std::string* error) {
    for (;;) {
      const int result = av_bsf_receive_packet(annexB_, packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      if (result < 0) {
        *error = "damaged H.264 data: " + AvErrorText(result);
        return;
      }
      if (!AppendUnit(packet, units, error)) return;
    }
  }

  // Takes over the packet's data and leaves the packet blank on success and on failure alike.
  // Times the packet lacks keep the defaults of AccessUnit, and a stop time is set just when both
  // a timestamp and a duration are known.
  bool AppendUnit(AVPacket* packet, std::deque<AccessUnit>* units, std::string* error) {
    AccessUnit unit;
    unit.streamIndex = packet->stream_index;
    unit.syncPoint = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    unit.preroll = (packet->flags & AV_PKT_FLAG_DISCARD) != 0;
    if (packet->pts != AV_NOPTS_VALUE) {
      // In a 1/90000 time base, a timestamp of 180000 becomes 20000000; with a timeZero_ of
      // 10000000 the unit starts at 10000000. A duration of 3003 adds 333667.
      unit.start = av_rescale_q(packet->pts, timeBase_, kReferenceTimeBase) - timeZero_;
      if (packet->duration > 0) unit.stop = unit.start + av_rescale_q(packet->duration, timeBase_, kReferenceTimeBase);
    }
    if (packet->dts != AV_NOPTS_VALUE) unit.decode = av_rescale_q(packet->dts, timeBase_, kReferenceTimeBase) - timeZero_;
    const std::span<const std::uint8_t> payload(packet->data, static_cast<std::size_t>(packet->size));
    std::array<std::uint8_t, kAdtsHeaderSize> header{};
    std::span<const std::uint8_t> prefix;
    if (aac_ && !StartsWithAdtsHeader(payload)) {
      // The frame length field of an ADTS header has 13 bits and counts the header too, so a
      // larger frame cannot be described.
      if (payload.size() > kMaxAdtsPayload) {
        *error = "AAC frame of " + std::to_string(payload.size()) + " bytes in stream " +
                 std::to_string(packet->stream_index) + " is too large for ADTS";
        av_packet_unref(packet);
        return false;
      }
      header = MakeAdtsHeader(*aac_, payload.size());
      // This is a view of the local array above; UnitBytes copies the bytes, so the unit does not
      // depend on it later.
      prefix = header;
    }
    // UnitBytes has no other way to report a failed allocation than to stay empty. A packet that
    // was empty to begin with is no failure.
    const bool hadBytes = !payload.empty();
    unit.data = UnitBytes(prefix, packet);
    if (hadBytes && unit.data.empty()) {
      *error = "out of memory";
      return false;
    }
    units->push_back(std::move(unit));
    return true;
  }

  AVRational timeBase_;
  std::int64_t timeZero_;
  std::optional<AacConfig> aac_;  // set for AAC: frames without ADTS header get one
  // Owned; null means that packets of this stream need no conversion of H.264 length prefixes.
  AVBSFContext* annexB_ = nullptr;
};

std::unique_ptr<MediaFileReader> MediaFileReader::Open(const std::string& path, std::string* error) {
  AVDictionary* options = nullptr;
  // A file source: playlists and references inside the file must not reach the network.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* context = nullptr;
  int result = avformat_open_input(&context, path.c_str(), nullptr, &options);
  // The dictionary comes back holding the options that were not used, so it is freed on success
  // and failure.
  av_dict_free(&options);
  if (result < 0) {
    *error = "cannot open " + path + ": " + AvErrorText(result);
    return nullptr;
  }
  // The reader owns the context from here on, so the early returns below close the file through
  // its destructor. When opening fails, libavformat has already freed the context.
  std::unique_ptr<MediaFileReader> reader(new MediaFileReader(context));
  result = FindStreamInfo(context);
  if (result < 0) {
    *error = "cannot read the streams of " + path + ": " + AvErrorText(result);
    return nullptr;
  }
  if (!reader->AddStreams()) {
    *error = path + " holds no H.264, AAC, MPEG-2 video, MPEG audio or PCM stream";
    return nullptr;
  }
  for (std::size_t i = 0; i < reader->streams_.size(); ++i) {
    // Position i pairs a converter with its description, while the context is addressed by the
    // stream's index in the file; the two differ once a stream was skipped.
    if (!reader->converters_[i]->Init(*context->streams[reader->streams_[i].index], error)) return nullptr;
  }
  return reader;
}

MediaFileReader::MediaFileReader(AVFormatContext* context) : context_(context) {
  if (context_->start_time != AV_NOPTS_VALUE) {
    timeZero_ = av_rescale_q(context_->start_time, AV_TIME_BASE_Q, kReferenceTimeBase);
  }
}

// Units already handed out hold references to their own buffers and stay valid after this. The
// packet may still be null if nothing was read.
MediaFileReader::~MediaFileReader() {
  av_packet_free(&packet_);
  converters_.clear();
  avformat_close_input(&context_);
}

bool MediaFileReader::AddStreams() {
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    const AVStream& stream = *context_->streams[i];
    std::optional<ElementaryStream> info = DescribeStream(stream);
    if (!info) {
      // Tells the demuxer to drop this stream's packets, so they need not be read and thrown away
      // here.
      context_->streams[i]->discard = AVDISCARD_ALL;
      continue;
    }
    // Both vectors grow together, so equal positions belong to the same stream. If stream 0 holds
    // subtitles and stream 1 H.264, position 0 describes the stream with index 1.
    converters_.push_back(std::make_unique<StreamConverter>(stream, *info, timeZero_));
    streams_.push_back(std::move(*info));
  }
  return !streams_.empty();
}

// The indices are those of the file; ones that match no described stream are ignored, and an empty
// list deselects everything. Units already waiting in ready_ are not removed.
void MediaFileReader::SelectStreams(std::span<const int> indices) {
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    const bool selected = std::find(indices.begin(), indices.end(), streams_[i].index) != indices.end();
    converters_[i]->selected = selected;
    context_->streams[streams_[i].index]->discard = selected ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
}

// Gives null both for a stream that is not delivered and for one that is deselected; ReadPacket
// drops the packet in either case.
MediaFileReader::StreamConverter* MediaFileReader::ConverterOf(int streamIndex) {
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].index == streamIndex) return converters_[i]->selected ? converters_[i].get() : nullptr;
  }
  return nullptr;
}

void MediaFileReader::Flush(AVPacket* packet) {
  for (auto& converter : converters_) {
    // After a failure the remaining converters are skipped, so the first reason is not
    // overwritten.
    if (converter->selected && failure_.empty()) converter->Flush(packet, &ready_, &failure_);
  }
}

// Reads one packet, which need not produce a unit: it may be dropped, or the filter may want more
// input. ReadUnit therefore calls this in a loop. The outcome shows in ready_, ended_ and
// failure_.
void MediaFileReader::ReadPacket(AVPacket* packet) {
  const int result = av_read_frame(context_, packet);
  if (result == AVERROR_EOF) {
    // Flushing can still add units; ReadUnit hands those out before it looks at this flag.
    ended_ = true;
    Flush(packet);
    return;
  }
  if (result < 0) {
    failure_ = "cannot read " + std::string(context_->url) + ": " + AvErrorText(result);
    return;
  }
  StreamConverter* converter = ConverterOf(packet->stream_index);
  if (!converter) {
    av_packet_unref(packet);
    return;
  }
  if (packet->flags & AV_PKT_FLAG_CORRUPT) {
    // A cut or damaged unit is never handed on as if it were whole.
    failure_ = "damaged data in stream " + std::to_string(packet->stream_index) + " of " + context_->url;
    av_packet_unref(packet);
    return;
  }
  converter->Convert(packet, &ready_, &failure_);
}

// Takes the payload over without copying when the packet is already reference counted, and copies
// just the short header. The packet is left blank on every path.
UnitBytes::UnitBytes(std::span<const std::uint8_t> header, AVPacket* packet) {
  // Packets from libavformat and the bitstream filter are reference counted;
  // anything else is copied into a buffer of its own first.
  if (packet->size > 0 && av_packet_make_refcounted(packet) < 0) {
    av_packet_unref(packet);
    return;
  }
  headerSize_ = std::min(header.size(), header_.size());
  std::copy_n(header.begin(), headerSize_, header_.begin());
  if (packet->size > 0) {
    // Taking buf out of the packet moves the reference here, so the unref below does not release
    // the bytes that payload_ points to.
    buffer_.reset(std::exchange(packet->buf, nullptr));
    payload_ = packet->data;
    payloadSize_ = static_cast<std::size_t>(packet->size);
  }
  av_packet_unref(packet);
}

// av_buffer_unref wants the address of a pointer, to clear it; here it clears the local copy.
void UnitBytes::BufferUnref::operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }

// The destination must have room for the header and the payload together; nothing is checked here,
// so callers compare size() first, as CDemuxStream::FillBuffer does.
void UnitBytes::CopyTo(std::uint8_t* destination) const {
  std::copy_n(header_.begin(), headerSize_, destination);
  std::copy_n(payload_, payloadSize_, destination + headerSize_);
}

std::vector<std::uint8_t> UnitBytes::ToVector() const {
  std::vector<std::uint8_t> bytes(size());
  CopyTo(bytes.data());
  return bytes;
}

// Queued units go first, then a failure, then the end, so good units read before damaged data
// still reach the caller, and a failure while flushing is not mistaken for a normal end. Both
// final states persist: further calls give the same result.
MediaFileReader::Result MediaFileReader::ReadUnit(AccessUnit* unit, std::string* error) {
  while (ready_.empty()) {
    if (!failure_.empty()) {
      *error = failure_;
      return Result::kError;
    }
    if (ended_) return Result::kEnd;
    // Allocated on the first read and then reused until the destructor frees it.
    if (!packet_) packet_ = av_packet_alloc();
    if (!packet_) {
      *error = "out of memory";
      return Result::kError;
    }
    ReadPacket(packet_);
  }
  *unit = std::move(ready_.front());
  ready_.pop_front();
  return Result::kUnit;
}

}  // namespace dshowfilters
