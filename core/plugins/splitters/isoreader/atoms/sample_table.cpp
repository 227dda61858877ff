/*
 * Turns the tables of a "stbl" box into vectors once and answers lookups by sample index or by
 * time from them. Load reads sizes, then chunks, then times, and stops at the first damaged table.
 * The run tables are stored with running totals of samples, and of time where needed, so a lookup
 * is a binary search for the run and some arithmetic inside it. Indexes below tableCount_ are
 * resolved through the tables, those from tableCount_ on through fragments_. Indexes are 0-based
 * here, while the chunk, description and sync numbers in the file are 1-based.
 */
#include "core/plugins/splitters/isoreader/atoms/sample_table.h"

#include <algorithm>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/splitters/isoreader/atoms/atom_types.h"

namespace iso {

namespace {

// The entry count of a full box whose entries of `entryBytes` follow a
// header of `headerBytes`: false when they do not fit the box.
bool CountedEntries(const Box& box, std::size_t headerBytes, std::size_t entryBytes, std::uint32_t* count,
                    SpanReader* reader) {
  *reader = SpanReader(box.payload, box.size);
  // The count is the last 4 bytes of the header, hence the skip to just before it. The product is
  // taken in 64 bits: 0x40000000 entries of 4 bytes would wrap to 0 in 32 bits and pass. Callers
  // resize their vectors only after this check.
  return reader->Skip(headerBytes - 4) && reader->U32(count) &&
         std::uint64_t(*count) * entryBytes <= reader->Remaining();
}

// A table of 32-bit sample numbers ("stss", "stps").
bool LoadNumbers(const Box* box, std::vector<std::uint32_t>* numbers) {
  // A missing table is no error and leaves the list empty; for "stss" the difference between
  // missing and empty is kept in hasStss_.
  if (!box) return true;
  SpanReader reader(nullptr, 0);
  std::uint32_t count = 0;
  if (!CountedEntries(*box, 8, 4, &count, &reader)) return false;
  numbers->resize(count);
  for (auto& number : *numbers) reader.U32(&number);
  return true;
}

// Runs of (count, delta) with the first sample (and time) of each.
bool LoadRuns(const Box& box, std::vector<TimeRun>* runs, std::vector<std::uint64_t>* firstSamples,
              std::vector<std::uint64_t>* firstTimes) {
  SpanReader reader(nullptr, 0);
  std::uint32_t count = 0;
  if (!CountedEntries(box, 8, 8, &count, &reader)) return false;
  runs->resize(count);
  std::uint64_t sample = 0, time = 0;
  // Runs (3, 100) and (2, 50) give first samples 0 and 3 and first times 0 and 300. The totals are
  // 64-bit because the sum of many 32-bit counts and products can exceed 32 bits.
  for (TimeRun& run : *runs) {
    reader.U32(&run.count);
    reader.U32(&run.delta);
    firstSamples->push_back(sample);
    if (firstTimes) firstTimes->push_back(time);
    sample += run.count;
    time += std::uint64_t(run.count) * run.delta;
  }
  return true;
}

// The run holding `sample`: the last whose first sample is at or before it.
std::size_t RunOf(const std::vector<std::uint64_t>& firstSamples, std::uint64_t sample) {
  // Needs a non-empty list, whose first element is 0, so the subtraction cannot go below zero. A
  // run with count 0 shares its first sample with the run after it, and the search then lands on
  // the later of the two.
  return static_cast<std::size_t>(std::upper_bound(firstSamples.begin(), firstSamples.end(), sample) -
                                  firstSamples.begin()) -
         1;
}

}  // namespace

bool SampleTable::Load(const Box& stbl, std::uint64_t fileSize, std::string* error) {
  return LoadSizes(stbl, fileSize, error) && LoadChunks(stbl, error) && LoadTimes(stbl, error);
}

bool SampleTable::LoadSizes(const Box& stbl, std::uint64_t fileSize, std::string* error) {
  SpanReader reader(nullptr, 0);
  std::uint32_t count = 0;
  if (const Box* stsz = stbl.Child(FourCC("stsz"))) {
    reader = SpanReader(stsz->payload, stsz->size);
    if (!reader.Skip(4) || !reader.U32(&constantSize_) || !reader.U32(&count)) return *error = "stsz too short", false;
    // With one size for all samples no sums are stored; SizeBefore multiplies instead.
    if (constantSize_ != 0) {
      // Samples of one size lie in the file one after another.
      if (std::uint64_t(count) * constantSize_ > fileSize) return *error = "stsz count beyond the file", false;
      tableCount_ = count;
      return true;
    }
    if (std::uint64_t(count) * 4 > reader.Remaining()) return *error = "stsz entries beyond the box", false;
    // One element more than there are samples, so that the last size is a difference too: sizes
    // 10, 20, 5 become 0, 10, 30, 35.
    sizeSums_.resize(std::size_t(count) + 1);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t size = 0;
      reader.U32(&size);
      sizeSums_[i + 1] = sizeSums_[i] + size;
    }
    tableCount_ = count;
    return true;
  }
  if (const Box* stz2 = stbl.Child(FourCC("stz2"))) {
    std::uint8_t fieldBits = 0;
    reader = SpanReader(stz2->payload, stz2->size);
    // The bits are rounded up to whole bytes: three 4-bit fields need (12 + 7) / 8 = 2 bytes.
    if (!reader.Skip(7) || !reader.U8(&fieldBits) || !reader.U32(&count) ||
        (fieldBits != 4 && fieldBits != 8 && fieldBits != 16) ||
        (std::uint64_t(count) * fieldBits + 7) / 8 > reader.Remaining()) {
      return *error = "stz2 damaged", false;
    }
    sizeSums_.resize(std::size_t(count) + 1);
    const std::uint8_t* fields = reader.Here();
    for (std::uint32_t i = 0; i < count; ++i) {
      // Two 4-bit fields share a byte, the high half first: 0x5A gives 5 for the even sample and
      // 10 for the odd one.
      std::uint32_t size = fieldBits == 16  ? (fields[2 * i] << 8) | fields[2 * i + 1]
                           : fieldBits == 8 ? fields[i]
                                            : (fields[i / 2] >> (i % 2 ? 0 : 4)) & 15;
      sizeSums_[i + 1] = sizeSums_[i] + size;
    }
    tableCount_ = count;
  }
  // Without "stsz" and "stz2" the load still succeeds with tableCount_ at 0, and fragment samples
  // then start at index 0.
  return true;
}

bool SampleTable::LoadChunks(const Box& stbl, std::string* error) {
  SpanReader reader(nullptr, 0);
  std::uint32_t count = 0;
  const Box* stco = stbl.Child(FourCC("stco"));
  const Box* co64 = stbl.Child(FourCC("co64"));
  // Records presence, not content, so GetSample can report a missing table as kInvalidFormat and a
  // too short one as kOutOfRange. When both boxes exist, "stco" is the one read.
  hasStco_ = stco || co64;
  if (stco || co64) {
    const std::size_t bytes = stco ? 4 : 8;
    if (!CountedEntries(stco ? *stco : *co64, 8, bytes, &count, &reader))
      return *error = "chunk offsets damaged", false;
    chunkOffsets_.resize(count);
    for (auto& offset : chunkOffsets_) {
      if (stco) {
        std::uint32_t offset32 = 0;
        reader.U32(&offset32);
        offset = offset32;
      } else {
        reader.U64(&offset);
      }
    }
  }
  if (const Box* stsc = stbl.Child(FourCC("stsc"))) {
    if (!CountedEntries(*stsc, 8, 12, &count, &reader)) return *error = "stsc damaged", false;
    chunkRuns_.resize(count);
    std::uint64_t sample = 0;
    for (std::size_t i = 0; i < chunkRuns_.size(); ++i) {
      ChunkRun& run = chunkRuns_[i];
      reader.U32(&run.firstChunk);
      reader.U32(&run.samplesPerChunk);
      reader.U32(&run.descriptionIndex);
      // GetSample divides by samplesPerChunk, so zero is refused. Strictly rising chunk numbers
      // keep the subtraction below positive and firstSample sorted for the binary search.
      if (run.firstChunk == 0 || run.samplesPerChunk == 0 ||
          (i > 0 && run.firstChunk <= chunkRuns_[i - 1].firstChunk)) {
        return *error = "stsc entries out of order", false;
      }
      // A run lasts until the next one's first chunk. Runs (chunk 1, 3 samples) and (chunk 3, 2
      // samples) put (3 - 1) * 3 = 6 samples before the second run.
      if (i > 0)
        sample += std::uint64_t(run.firstChunk - chunkRuns_[i - 1].firstChunk) * chunkRuns_[i - 1].samplesPerChunk;
      run.firstSample = sample;
    }
  }
  return true;
}

bool SampleTable::LoadTimes(const Box& stbl, std::string* error) {
  if (const Box* stts = stbl.Child(FourCC("stts"))) {
    if (!LoadRuns(*stts, &stts_, &sttsFirstSample_, &sttsFirstTime_)) return *error = "stts damaged", false;
  }
  if (const Box* ctts = stbl.Child(FourCC("ctts"))) {
    // Composition runs hold offsets, not durations, so no first times are summed for them.
    if (!LoadRuns(*ctts, &ctts_, &cttsFirstSample_, nullptr)) return *error = "ctts damaged", false;
  }
  const Box* stss = stbl.Child(FourCC("stss"));
  hasStss_ = stss;
  const Box* stps = stbl.Child(FourCC("stps"));
  if (stps && (stps->size < 1 || stps->payload[0] != 0)) stps = nullptr;  // another version: a plain atom
  if (!LoadNumbers(stss, &stss_) || !LoadNumbers(stps, &stps_)) return *error = "sync table damaged", false;
  // The binary search in GetSample needs sorted numbers, while SyncSamples() hands out the file's
  // order; hence the copy.
  sortedStss_ = stss_;
  std::sort(sortedStss_.begin(), sortedStss_.end());
  return true;
}

bool SampleTable::ScaleConstantSize(std::uint32_t frameBytes, std::uint64_t fileSize) {
  // Tested before the change, so a refusal leaves the old size in place. A nonzero frameBytes is
  // required, since SizeBefore takes a zero constantSize_ to mean that sizeSums_ holds the sizes.
  if (tableCount_ * frameBytes > fileSize) return false;
  constantSize_ = frameBytes;
  return true;
}

std::uint64_t SampleTable::SizeBefore(std::uint64_t index) const {
  // The index may equal tableCount_, which GetSample uses to get the last sample's size.
  return constantSize_ ? index * constantSize_ : sizeSums_[index];
}

int SampleTable::GetSample(std::uint64_t index, SampleInfo* sample) const {
  if (index >= Count()) return kOutOfRange;
  // Fragment samples are stored complete, so they are returned before any check of the chunk and
  // time tables.
  if (index >= tableCount_) return *sample = fragments_[index - tableCount_], kSuccess;
  if (!hasStco_) {
    orvaDbgLog(TRACE, 0, "Error - invalid chunk offset table (stco/co64)");
    return kInvalidFormat;
  }
  if (chunkRuns_.empty()) {
    orvaDbgLog(TRACE, 0, "Error - failed to resolve chunk (stsc) - code: 0x%X", kInvalidFormat);
    return kInvalidFormat;
  }
  // The first run starts at sample 0, so the search ends past it and later - 1 exists.
  const auto later = std::upper_bound(chunkRuns_.begin(), chunkRuns_.end(), index,
                                      [](std::uint64_t i, const ChunkRun& run) { return i < run.firstSample; });
  const ChunkRun& run = *(later - 1);
  const std::uint64_t inRun = index - run.firstSample;
  // With runs (chunk 1, 3 samples) and (chunk 3, 2 samples), index 9 is 3 samples into the second
  // run: chunk 3 + 3 / 2 = 4, position 1.
  const std::uint64_t chunk = run.firstChunk + inRun / run.samplesPerChunk;  // 1-based
  const std::uint64_t position = inRun % run.samplesPerChunk;
  if (chunk > chunkOffsets_.size()) {
    orvaDbgLog(TRACE, 0, "GetOffset: Error - index/items %d/%d", static_cast<int>(chunk),
               static_cast<int>(chunkOffsets_.size()));
    orvaDbgLog(TRACE, 0, "Error - failed to get chunk offset (stco/co64) - code: 0x%X", kOutOfRange);
    return kOutOfRange;
  }
  const std::uint64_t first = index - position;
  // Samples of a chunk lie back to back, so the offset is the chunk's own plus the sizes of the
  // samples before this one in it. The fields set from here on stay written if a time check below
  // fails.
  sample->offset = chunkOffsets_[chunk - 1] + (SizeBefore(index) - SizeBefore(first));
  sample->size = static_cast<std::uint32_t>(SizeBefore(index + 1) - SizeBefore(index));
  sample->descriptionIndex = static_cast<std::int32_t>(run.descriptionIndex) - 1;
  // RunOf would give the last run for an index beyond the table, so the end is tested first.
  if (sttsFirstSample_.empty() || index >= sttsFirstSample_.back() + stts_.back().count) {
    orvaDbgLog(TRACE, 0, "Error - failed to get sample time (stts) - code: 0x%X", kOutOfRange);
    return kOutOfRange;
  }
  const std::size_t t = RunOf(sttsFirstSample_, index);
  sample->dts = sttsFirstTime_[t] + (index - sttsFirstSample_[t]) * stts_[t].delta;
  sample->cts = sample->dts;
  if (!ctts_.empty()) {
    if (index >= cttsFirstSample_.back() + ctts_.back().count) {
      orvaDbgLog(TRACE, 0, "Error - failed to get time offset (ctts) - code: 0x%X", kOutOfRange);
      return kOutOfRange;
    }
    // The stored 32 bits are reread as signed. A negative offset larger than the decoding time
    // would wrap, so it gives 0: dts 100 with offset -150 has cts 0. The negation is done in 64
    // bits because the lowest 32-bit value has no positive counterpart.
    const auto offset = static_cast<std::int32_t>(ctts_[RunOf(cttsFirstSample_, index)].delta);
    sample->cts = offset < 0 && std::uint64_t(-std::int64_t(offset)) > sample->dts ? 0 : sample->dts + offset;
  }
  // Without "stss" every table sample counts as a sync sample; an empty "stss" makes none one.
  sample->sync = !hasStss_ || std::binary_search(sortedStss_.begin(), sortedStss_.end(), index + 1);
  return kSuccess;
}

int SampleTable::IndexForTime(std::uint64_t time, std::uint64_t* index) const {
  if (!stts_.empty() && time < sttsFirstTime_.back() + std::uint64_t(stts_.back().count) * stts_.back().delta) {
    const std::size_t t = static_cast<std::size_t>(
        std::upper_bound(sttsFirstTime_.begin(), sttsFirstTime_.end(), time) - sttsFirstTime_.begin() - 1);
    // A zero delta would divide by zero and selects the run's first sample. With runs (3, 100) and
    // (2, 50), time 360 gives 3 + 60 / 50 = sample 4. The time table can cover more samples than
    // the size table, hence the clamp.
    const std::uint64_t within = stts_[t].delta ? (time - sttsFirstTime_[t]) / stts_[t].delta : 0;
    *index = std::min<std::uint64_t>(sttsFirstSample_[t] + within, tableCount_ ? tableCount_ - 1 : 0);
    return kSuccess;
  }
  if (fragments_.empty() || time < fragments_.front().dts) return kOutOfRange;
  // Relies on fragment samples having been added in order of decoding time. A gap between two of
  // them belongs to the earlier one.
  const auto later = std::upper_bound(fragments_.begin(), fragments_.end(), time,
                                      [](std::uint64_t t, const SampleInfo& s) { return t < s.dts; });
  *index = tableCount_ + static_cast<std::uint64_t>(later - fragments_.begin()) - 1;
  // Only the last sample needs a test against the end, as an earlier one is bounded by its
  // successor. The index is written even when the result is kOutOfRange.
  return *index + 1 < Count() || time < EndTime() ? kSuccess : kOutOfRange;
}

std::uint64_t SampleTable::EndTime() const {
  if (!fragments_.empty()) return fragmentEnd_;
  if (stts_.empty()) return 0;
  return sttsFirstTime_.back() + std::uint64_t(stts_.back().count) * stts_.back().delta;
}

void SampleTable::AddFragmentSample(const SampleInfo& sample, std::uint32_t duration) {
  fragments_.push_back(sample);
  // SampleInfo has no duration, so the end of the newest sample is kept separately for EndTime.
  fragmentEnd_ = sample.dts + duration;
}

}  // namespace iso
