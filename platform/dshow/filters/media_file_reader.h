// MediaFileReader: reads a media file through libavformat and hands out the
// access units of the streams the platform's filters deliver, in file order:
// H.264 as Annex B access units (parameter sets in front of every IDR), AAC as
// ADTS frames, MPEG-2 video, MPEG audio and little-endian PCM as they are.
// Times are 100 ns units relative to the file's start time. No threads; one
// reader serves one caller.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dshow/filters/aac_config.h"

struct AVBufferRef;
struct AVFormatContext;
struct AVPacket;

namespace dshowfilters {

enum class StreamCodec { kH264, kAac, kMpeg2Video, kMpegAudio, kPcm };

struct ElementaryStream {
  int index = -1;  // the stream's index in the file
  StreamCodec codec = StreamCodec::kH264;
  std::int64_t bitRate = 0;  // bit/s; 0 when not known
  // Video.
  int width = 0;
  int height = 0;
  int frameRateNum = 0;  // 0 when not known
  int frameRateDen = 1;
  int pictureAspectX = 0;  // display aspect ratio, reduced; 0 when not known
  int pictureAspectY = 0;
  // Audio.
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;  // PCM only
  int mpegLayer = 0;      // MPEG audio only: 1, 2 or 3
  // The 2-byte AudioSpecificConfig of the ADTS frames (AAC) or the sequence
  // header (MPEG-2 video).
  std::vector<std::uint8_t> codecPrivate;
};

inline constexpr std::int64_t kNoTime = INT64_MIN;

// A unit's bytes: the buffer libavformat (or the H.264 conversion) filled,
// held instead of copied, behind a header the reader made for it (ADTS for
// raw AAC frames).
class UnitBytes {
 public:
  UnitBytes() = default;
  // Takes the packet's data (the packet is left blank); `header` holds at
  // most an ADTS header's bytes. Empty when the memory cannot be had.
  UnitBytes(std::span<const std::uint8_t> header, AVPacket* packet);

  bool empty() const { return size() == 0; }
  std::size_t size() const { return headerSize_ + payloadSize_; }
  void CopyTo(std::uint8_t* destination) const;
  std::vector<std::uint8_t> ToVector() const;

 private:
  struct BufferUnref {
    void operator()(AVBufferRef* buffer) const;
  };
  std::array<std::uint8_t, kAdtsHeaderSize> header_{};
  std::size_t headerSize_ = 0;
  std::unique_ptr<AVBufferRef, BufferUnref> buffer_;  // owns the payload's bytes
  const std::uint8_t* payload_ = nullptr;
  std::size_t payloadSize_ = 0;
};

struct AccessUnit {
  int streamIndex = -1;
  UnitBytes data;
  std::int64_t start = kNoTime;   // presentation time
  std::int64_t stop = kNoTime;    // start plus duration
  std::int64_t decode = kNoTime;  // decode time; kNoTime when the file has none
  bool syncPoint = false;
  bool preroll = false;  // decoded but not shown (e.g. encoder priming)
};

class MediaFileReader {
 public:
  // Opens and probes a local file; null with the reason in *error when it
  // cannot be read or holds no stream the filters deliver.
  static std::unique_ptr<MediaFileReader> Open(const std::string& path, std::string* error);
  ~MediaFileReader();
  MediaFileReader(const MediaFileReader&) = delete;
  MediaFileReader& operator=(const MediaFileReader&) = delete;

  // The deliverable streams, in file order; other streams are skipped.
  const std::vector<ElementaryStream>& Streams() const { return streams_; }
  // Reads only the units of these streams (file indices); all by default.
  void SelectStreams(std::span<const int> indices);

  enum class Result { kUnit, kEnd, kError };
  // The next unit. Damaged data or a read failure answers kError with the
  // reason, from then on, once every unit before it has been handed out.
  Result ReadUnit(AccessUnit* unit, std::string* error);

 private:
  class StreamConverter;
  explicit MediaFileReader(AVFormatContext* context);
  bool AddStreams();
  StreamConverter* ConverterOf(int streamIndex);
  // Reads one packet and converts it; sets ended_ at the end, failure_ on an error.
  void ReadPacket(AVPacket* packet);
  void Flush(AVPacket* packet);

  AVFormatContext* context_;
  std::vector<ElementaryStream> streams_;
  std::vector<std::unique_ptr<StreamConverter>> converters_;  // one per entry of streams_
  std::deque<AccessUnit> ready_;
  AVPacket* packet_ = nullptr;  // reused for every read; empty between reads
  std::int64_t timeZero_ = 0;
  bool ended_ = false;
  std::string failure_;
};

}  // namespace dshowfilters
