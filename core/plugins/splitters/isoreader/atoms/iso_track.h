// One track of a movie: its kind (from the handler), media time scale, name,
// header values, sample table and sample descriptions, and the reads the
// splitter makes of its samples (one sample, contiguous samples merged).
//
// Threads: none; loaded once, then read by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/plugins/splitters/isoreader/atoms/atom_types.h"
#include "core/plugins/splitters/isoreader/atoms/box.h"
#include "core/plugins/splitters/isoreader/atoms/sample_entry.h"
#include "core/plugins/splitters/isoreader/atoms/sample_table.h"

namespace iso {

// A sample larger than this is never read.
inline constexpr std::uint32_t kMaxSampleBytes = 64u << 20;

class IsoTrack {
 public:
  enum Kind { kOther = 0, kAudio = 1, kVideo = 2, kSystem = 3, kHint = 4, kText = 5, kJpeg = 6, kTimecode = 8 };

  // Reads the track's boxes; a damaged table leaves the track without samples (Damage says why).
  IsoTrack(const Box& trak, std::uint32_t movieTimeScale, std::uint64_t fileSize);

  std::uint32_t Id() const { return id_; }
  Kind GetKind() const { return kind_; }
  std::uint32_t TimeScale() const { return timeScale_; }
  const std::string& Name() const { return name_; }
  bool HasHeader() const { return hasHeader_; }
  std::uint32_t HeaderWidth() const { return width_; }  // integer parts of the 16.16 values
  std::uint32_t HeaderHeight() const { return height_; }
  // 100 ns; 0 when it cannot be computed.
  std::int64_t FrameDuration() const { return frameDuration_; }
  // The first edit's media time (media units), 0 for none or an empty edit.
  std::uint32_t EditOffset() const { return editOffset_; }
  std::uint32_t DurationMs() const { return durationMs_; }
  const std::string& Damage() const { return damage_; }
  const Box& Trak() const { return *trak_; }
  const Box* SampleDescriptions() const { return trak_->Find("mdia/minf/stbl/stsd"); }
  SampleTable& Table() { return table_; }
  const SampleTable& Table() const { return table_; }
  int PcmMode() const { return pcmMode_; }
  void SetPcmMode(int mode) { pcmMode_ = mode; }

  std::uint64_t SampleCount() const { return usable_ ? table_.Count() : 0; }
  int GetSample(std::uint64_t index, SampleInfo* sample) const;
  // The sample's entry and its bytes.
  int ReadSample(ByteStream* stream, std::uint64_t index, SampleInfo* sample, std::vector<std::uint8_t>* data) const;
  // From *index on, samples that lie back to back in the file are read as
  // one until `minBytes` are gathered; a sample before `bound` (media units)
  // is not merged with one at or after it. *index becomes the last merged.
  int ReadMergedSample(ByteStream* stream, std::uint64_t* index, SampleInfo* sample, std::vector<std::uint8_t>* data,
                       std::size_t minBytes, std::uint64_t bound) const;
  // The same, read into the buffer `place(bytes)` gives once the merged length is known.
  using PlaceBytes = std::function<std::uint8_t*(std::size_t bytes)>;
  int ReadMergedSample(ByteStream* stream, std::uint64_t* index, SampleInfo* sample, const PlaceBytes& place,
                       std::size_t minBytes, std::uint64_t bound) const;
  int IndexForMs(std::uint32_t ms, std::uint64_t* index) const;
  // Description `index` (0-based) of the sample description box, or none.
  std::optional<SampleDescription> Description(std::int32_t index) const;

 private:
  void ReadHeaders(std::uint32_t movieTimeScale);
  void ComputeFrameDuration();
  bool CountSoundFrames(std::uint64_t fileSize);

  const Box* trak_;
  std::uint32_t id_ = 0;
  Kind kind_ = kOther;
  std::uint32_t timeScale_ = 0;
  std::string name_;
  bool hasHeader_ = false;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::int64_t frameDuration_ = 0;
  std::uint32_t editOffset_ = 0;
  std::uint32_t durationMs_ = 0;
  bool usable_ = false;
  std::string damage_;
  SampleTable table_;
  std::uint64_t fileSize_ = 0;
  int pcmMode_ = 0;
};

// Units of `scale` per second to milliseconds (0 for a scale of 0), saturated at 32 bits.
std::uint32_t UnitsToMs(std::uint64_t units, std::uint32_t scale);

}  // namespace iso
