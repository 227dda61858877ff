// CMP4SplitterFile: the splitter file of the MP4 splitter. It reads the
// input through the framework's cache, gives the atom library a byte stream
// over it (and one over a second reader for the samples), holds the opened
// file, and keeps one position (next sample and its time) per track that has
// an output pin, in the order the demultiplexer walks them: ascending track
// id modulo 17, equal remainders newest first.
//
// Threads: the connecting thread opens it; afterwards the demux thread alone
// reads through it and changes the positions (no lock).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/plugins/splitters/framework/splitter_file_ex.h"
#include "core/plugins/splitters/isoreader/atoms/iso_file.h"

// The cache of the samples' reader.
inline constexpr std::int64_t kSampleReadBlock = 1 << 20;

struct TrackPosition {
  std::uint32_t trackId = 0;
  std::uint64_t index = 0;  // the next sample to deliver
  std::uint64_t time = 0;   // its composition time (media units); 64-bit so long files keep their order
};

// The library's view of the input: reads, seeks and the length through the splitter file.
class AsyncReaderStream : public iso::ByteStream {
 public:
  explicit AsyncReaderStream(CBaseSplitterFile* file) : file_(file) {}
  int ReadPartial(std::uint8_t* buffer, std::size_t count, std::size_t* read) override;
  int Seek(std::uint64_t position) override;
  int Tell(std::uint64_t* position) override;
  int GetSize(std::uint64_t* size) override;

 private:
  CBaseSplitterFile* file_;
};

class CMP4SplitterFile : public CBaseSplitterFileEx {
 public:
  // The cache size is "ReadCacheSize" (at least 1024 bytes, 65536 by default).
  CMP4SplitterFile(IAsyncReader* reader, HRESULT* result);

  iso::IsoFile* GetMovie() { return file_ && file_->HasMovie() ? file_.get() : nullptr; }
  std::vector<TrackPosition>& Positions() { return positions_; }
  TrackPosition* FindPosition(std::uint32_t trackId);
  void AddPosition(std::uint32_t trackId);
  AsyncReaderStream* Stream() { return &stream_; }
  // The samples' stream: its own cache of kSampleReadBlock bytes, so that the
  // interleaved samples come from a few large source reads rather than one or
  // two per sample through the movie's cache ("ReadCacheSize").
  AsyncReaderStream* SampleStream() { return &sampleStream_; }

  static std::int64_t CacheSizeSetting();

 private:
  HRESULT OpenMovie();

  AsyncReaderStream stream_{this};
  std::unique_ptr<CBaseSplitterFile> sampleFile_;
  AsyncReaderStream sampleStream_{nullptr};
  std::unique_ptr<iso::IsoFile> file_;
  std::vector<TrackPosition> positions_;
};
