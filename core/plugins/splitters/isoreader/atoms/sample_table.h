// A track's sample table: the chunk, size, time and sync tables of its
// "stbl" box, followed by the samples its movie fragments add. Lookups walk
// the compressed tables (binary searches over their runs), so nothing is
// allocated from a count the file announces: every table's entries must fit
// the box that holds them.
//
// Threads: none; loaded once, then only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/plugins/splitters/isoreader/atoms/box.h"

namespace iso {

struct SampleInfo {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  std::uint64_t dts = 0;               // decoding time, media units
  std::uint64_t cts = 0;               // composition time
  std::int32_t descriptionIndex = -1;  // 0-based; -1 when the table names none
  bool sync = true;
};

struct TimeRun {
  std::uint32_t count = 0;
  std::uint32_t delta = 0;  // a signed offset for composition runs
};

class SampleTable {
 public:
  // Reads the tables of `stbl`; false (with a reason) when one is damaged.
  bool Load(const Box& stbl, std::uint64_t fileSize, std::string* error);
  std::uint64_t Count() const { return tableCount_ + fragments_.size(); }
  // Sample `index` (0-based): kSuccess or the failing check's code (logged).
  int GetSample(std::uint64_t index, SampleInfo* sample) const;
  // The sample whose decoding interval holds `time` (media units).
  int IndexForTime(std::uint64_t time, std::uint64_t* index) const;
  // The decoding time after the last sample.
  std::uint64_t EndTime() const;
  // The constant sample size when it counts frames, not bytes (QuickTime
  // sound); false when the samples would then reach beyond the file.
  bool ScaleConstantSize(std::uint32_t frameBytes, std::uint64_t fileSize);
  std::uint32_t ConstantSize() const { return constantSize_; }
  // A sample of a movie fragment, after every sample so far.
  void AddFragmentSample(const SampleInfo& sample, std::uint32_t duration);

  const std::vector<TimeRun>& TimeToSample() const { return stts_; }
  // 1-based sample numbers, in file order.
  const std::vector<std::uint32_t>& SyncSamples() const { return stss_; }
  const std::vector<std::uint32_t>& PartialSyncSamples() const { return stps_; }
  bool HasSyncTable() const { return hasStss_; }
  bool HasChunkOffsets() const { return !chunkOffsets_.empty() || hasStco_; }

 private:
  struct ChunkRun {
    std::uint32_t firstChunk = 0;  // 1-based
    std::uint32_t samplesPerChunk = 0;
    std::uint32_t descriptionIndex = 0;  // 1-based
    std::uint64_t firstSample = 0;       // 0-based
  };
  bool LoadSizes(const Box& stbl, std::uint64_t fileSize, std::string* error);
  bool LoadChunks(const Box& stbl, std::string* error);
  bool LoadTimes(const Box& stbl, std::string* error);
  std::uint64_t SizeBefore(std::uint64_t index) const;  // bytes of samples 0 .. index-1

  std::uint64_t tableCount_ = 0;
  std::uint32_t constantSize_ = 0;
  std::vector<std::uint64_t> sizeSums_;  // sizeSums_[i]: bytes of samples before i (variable sizes)
  std::vector<ChunkRun> chunkRuns_;
  std::vector<std::uint64_t> chunkOffsets_;
  bool hasStco_ = false;
  std::vector<TimeRun> stts_;
  std::vector<std::uint64_t> sttsFirstSample_, sttsFirstTime_;
  std::vector<TimeRun> ctts_;
  std::vector<std::uint64_t> cttsFirstSample_;
  std::vector<std::uint32_t> stss_;
  std::vector<std::uint32_t> sortedStss_;
  bool hasStss_ = false;
  std::vector<std::uint32_t> stps_;
  std::vector<SampleInfo> fragments_;
  std::uint64_t fragmentEnd_ = 0;
};

}  // namespace iso
