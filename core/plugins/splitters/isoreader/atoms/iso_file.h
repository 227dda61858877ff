// A file read box by box from a byte stream: the movie box (held in memory
// with its tree) and its tracks, with the samples of every movie fragment
// joined to their tracks in file order. Media data is never read here.
//
// Threads: none; opened once, then read by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/plugins/splitters/isoreader/atoms/atom_types.h"
#include "core/plugins/splitters/isoreader/atoms/box.h"
#include "core/plugins/splitters/isoreader/atoms/iso_track.h"

namespace iso {

// A movie or fragment box larger than this is not read.
inline constexpr std::uint64_t kMaxMetadataBoxBytes = 256u << 20;

class IsoFile {
 public:
  // Reads the top-level boxes; the stream must outlive the file.
  explicit IsoFile(ByteStream* stream);
  IsoFile(const IsoFile&) = delete;
  IsoFile& operator=(const IsoFile&) = delete;

  bool HasMovie() const { return hasMovie_; }
  // Why there is no movie (empty when there is one).
  const std::string& Error() const { return error_; }
  const Box& Movie() const { return movie_; }
  bool HasMovieHeader() const { return hasMovieHeader_; }
  std::uint32_t MovieTimeScale() const { return movieTimeScale_; }
  std::uint64_t MovieDuration() const { return movieDuration_; }
  std::vector<std::unique_ptr<IsoTrack>>& Tracks() { return tracks_; }
  IsoTrack* FindTrack(std::uint32_t id);
  ByteStream* Stream() { return stream_; }

 private:
  void ReadTopLevel(std::uint64_t fileSize);
  bool ReadBoxPayload(std::uint64_t position, std::uint64_t size, std::vector<std::uint8_t>* bytes);
  void OpenMovie(std::uint64_t fileSize);
  void AddFragment(const std::vector<std::uint8_t>& moof, std::uint64_t moofStart, std::uint64_t fileSize);

  struct TrackDefaults {
    std::uint32_t descriptionIndex = 1;
    std::uint32_t duration = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
  };
  ByteStream* stream_;
  bool hasMovie_ = false;
  std::string error_;
  std::vector<std::uint8_t> movieBytes_;
  Box movie_;
  bool hasMovieHeader_ = false;
  std::uint32_t movieTimeScale_ = 0;
  std::uint64_t movieDuration_ = 0;
  std::vector<std::unique_ptr<IsoTrack>> tracks_;
  std::vector<std::pair<std::uint32_t, TrackDefaults>> defaults_;        // from "mvex/trex", by track id
  std::vector<std::pair<std::uint32_t, std::uint64_t>> nextDecodeTime_;  // fragments without "tfdt"
  std::vector<std::vector<std::uint8_t>> pendingFragments_;              // before the movie box
  std::vector<std::uint64_t> pendingFragmentStarts_;
};

}  // namespace iso
