/*
 * Builds a track from its box tree and serves reads of its samples. The header values come first,
 * because the checks and the frame duration need the time scale. The track becomes usable only
 * when its table loads and the sound frame correction succeeds; until then the sample count is 0
 * and lookups fail. Reads take offsets from the table, join samples that touch in the file and
 * check the whole range against the file size before a buffer is asked for. The box given to the
 * constructor is kept by pointer and must outlive the track.
 */
#include "core/plugins/splitters/isoreader/atoms/iso_track.h"

#include <algorithm>
#include <limits>

#include "core/plugins/decoders/debuglog/debuglog.h"

namespace iso {

namespace {

IsoTrack::Kind KindOfHandler(std::uint32_t handler) {
  switch (handler) {
    case FourCC("soun"): return IsoTrack::kAudio;
    case FourCC("vide"): return IsoTrack::kVideo;
    case FourCC("odsm"):
    case FourCC("sdsm"): return IsoTrack::kSystem;
    case FourCC("hint"): return IsoTrack::kHint;
    case FourCC("text"):
    case FourCC("tx3g"): return IsoTrack::kText;
    case FourCC("jpeg"): return IsoTrack::kJpeg;
    case FourCC("tmcd"): return IsoTrack::kTimecode;
    default: return IsoTrack::kOther;
  }
}

// The time scale and duration of a movie or media header.
bool ReadTimeHeader(const Box* box, std::uint32_t* scale, std::uint64_t* duration) {
  if (!box) return false;
  SpanReader reader(box->payload, box->size);
  std::uint8_t version = 0;
  if (!reader.U8(&version) || !reader.Skip(3)) return false;
  if (version == 1) return reader.Skip(16) && reader.U32(scale) && reader.U64(duration);
  std::uint32_t duration32 = 0;
  const bool ok = reader.Skip(8) && reader.U32(scale) && reader.U32(&duration32);
  *duration = duration32;
  return ok;
}

// The handler box's name: a C text, or a counted one as QuickTime writes it.
std::string HandlerName(const std::uint8_t* text, std::size_t size) {
  // A counted name starts with the number of bytes after it: a 5 followed by "Video" makes size 6,
  // and 6 - 1 matches. The test for size 0 comes first so that size - 1 cannot wrap.
  if (size > 0 && text[0] == size - 1 && size > 1) ++text, --size;
  std::string name(reinterpret_cast<const char*>(text), size);
  // Cuts at the first zero byte, so a terminator and any padding after it are left out.
  name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
  return name;
}

}  // namespace

std::uint32_t UnitsToMs(std::uint64_t units, std::uint32_t scale) {
  if (scale == 0) return 0;
  // Computed in floating point because units * 1000 could overflow 64 bits: 90000 units at scale
  // 45000 give 2000 ms.
  const double ms = static_cast<double>(units) * 1000.0 / scale;
  // Converting a double too large for the target type is undefined, so the limit is tested before
  // the cast.
  return ms >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(ms);
}

IsoTrack::IsoTrack(const Box& trak, std::uint32_t movieTimeScale, std::uint64_t fileSize)
    : trak_(&trak), fileSize_(fileSize) {
  ReadHeaders(movieTimeScale);
  const Box* stbl = trak.Find("mdia/minf/stbl");
  if (!stbl) {
    damage_ = "no sample table";
  } else if (trak.AnyDamaged()) {
    damage_ = "a box does not fit its parent";
  } else if (timeScale_ == 0) {
    damage_ = "media time scale 0";
  } else if (table_.Load(*stbl, fileSize, &damage_)) {
    usable_ = CountSoundFrames(fileSize);
    // Divides by the time scale, which the branch above has shown not to be 0.
    ComputeFrameDuration();
  }
}

bool IsoTrack::CountSoundFrames(std::uint64_t fileSize) {
  // QuickTime sound tables of uncompressed audio count frames of one size 1.
  const Box* stsd = SampleDescriptions();
  // True here means that there is nothing to correct, and the table stays as loaded.
  if (kind_ != kAudio || table_.ConstantSize() != 1 || !stsd || stsd->children.empty()) return true;
  const auto description = DescribeSampleEntry(stsd->children.front());
  if (!description || description->kind != SampleDescription::Kind::kGenericAudio) return true;
  const SoundFields& sound = description->sound;
  switch (description->type) {
    case FourCC("twos"):
    case FourCC("sowt"):
    case FourCC("raw "):
    case FourCC("in24"):
    case FourCC("in32"):
    case FourCC("fl32"):
    case FourCC("lpcm"): break;
    default: return true;
  }
  // A frame size stated by the entry wins. Otherwise it is worked out: 2 channels of 16 bits give
  // 2 * 16 / 8 = 4 bytes, and each table entry of size 1 then stands for 4 bytes.
  const std::uint32_t frameBytes = sound.bytesPerFrame ? sound.bytesPerFrame : sound.channels * sound.sampleSize / 8u;
  if (frameBytes <= 1) return true;
  if (!table_.ScaleConstantSize(frameBytes, fileSize)) return damage_ = "sound frames beyond the file", false;
  return true;
}

void IsoTrack::ReadHeaders(std::uint32_t movieTimeScale) {
  std::uint64_t trackDuration = 0;
  if (const Box* tkhd = trak_->Child(FourCC("tkhd"))) {
    SpanReader reader(tkhd->payload, tkhd->size);
    std::uint8_t version = 0;
    std::uint32_t duration32 = 0;
    reader.U8(&version);
    reader.Skip(3);
    // Version 1 has 64-bit times and a 64-bit duration, so the id lies 8 bytes further on than in
    // the short form.
    if (version == 1) {
      reader.Skip(16), reader.U32(&id_), reader.Skip(4), reader.U64(&trackDuration);
    } else {
      reader.Skip(8), reader.U32(&id_), reader.Skip(4), reader.U32(&duration32);
      trackDuration = duration32;
    }
    // The 52 bytes between duration and width end with the 36-byte matrix. Reaching the height is
    // what counts as having a header.
    hasHeader_ = reader.Skip(52) && reader.U32(&width_) && reader.U32(&height_);
    // Drops the fraction of the 16.16 values: 0x07800000 becomes 1920.
    width_ >>= 16, height_ >>= 16;
  }
  std::uint64_t mediaDuration = 0;
  // Without a media header the scale stays 0, which the constructor reports as damage.
  ReadTimeHeader(trak_->Find("mdia/mdhd"), &timeScale_, &mediaDuration);
  // Takes the longer of the two; one with a scale of 0 counts as 0 ms.
  durationMs_ = std::max(UnitsToMs(trackDuration, movieTimeScale), UnitsToMs(mediaDuration, timeScale_));
  if (const Box* hdlr = trak_->Find("mdia/hdlr"); hdlr && hdlr->size >= 12) {
    // The handler type follows 8 bytes of other fields, and the name starts at byte 24.
    kind_ = KindOfHandler(LoadU32(hdlr->payload + 8));
    if (hdlr->size > 24) name_ = HandlerName(hdlr->payload + 24, hdlr->size - 24);
  }
  if (const Box* elst = trak_->Find("edts/elst")) {
    SpanReader reader(elst->payload, elst->size);
    std::uint8_t version = 0;
    std::uint32_t count = 0;
    std::uint64_t mediaTime = 0;
    std::uint32_t mediaTime32 = 0;
    if (reader.U8(&version) && reader.Skip(3) && reader.U32(&count) && count > 0) {
      // Only the first edit is read: its length is skipped, then comes its media time. An empty
      // edit has -1 there, so the signed test leaves the offset at 0.
      if (version == 1 && reader.Skip(8) && reader.U64(&mediaTime) && static_cast<std::int64_t>(mediaTime) >= 0) {
        editOffset_ = static_cast<std::uint32_t>(mediaTime);
      } else if (version == 0 && reader.Skip(4) && reader.U32(&mediaTime32) &&
                 static_cast<std::int32_t>(mediaTime32) >= 0) {
        editOffset_ = mediaTime32;
      }
    }
  }
}

void IsoTrack::ComputeFrameDuration() {
  const auto& runs = table_.TimeToSample();
  if (runs.empty()) return;
  std::uint64_t sum = 0;
  std::uint64_t n = 0;
  if (runs.size() == 1) {
    sum = runs[0].delta, n = 1;
  } else {
    // The average covers at most the first 1000 samples. With runs of 500 at 1000 units and 2000
    // at 1002, it takes 500 of each: 1001000 / 1000 = 1001.
    const std::uint64_t wanted = std::min<std::uint64_t>(table_.Count(), 1000);
    for (const TimeRun& run : runs) {
      const std::uint64_t take = std::min<std::uint64_t>(run.count, wanted - n);
      sum += take * run.delta, n += take;
      if (n == wanted) break;
    }
  }
  // In units of 100 ns: a delta of 1001 at scale 30000 gives 333666. An empty table leaves n at 0
  // and the duration at 0.
  if (n > 0) frameDuration_ = static_cast<std::int64_t>(sum * 10000000 / n / timeScale_);
}

int IsoTrack::GetSample(std::uint64_t index, SampleInfo* sample) const {
  if (!usable_) {
    orvaDbgLog(TRACE, 0, "Invalid sample table: NULL");
    return kInvalidFormat;
  }
  return table_.GetSample(index, sample);
}

int IsoTrack::ReadSample(ByteStream* stream, std::uint64_t index, SampleInfo* sample,
                         std::vector<std::uint8_t>* data) const {
  std::uint64_t last = index;
  // A minimum of 0 bytes means the merge loop never runs, so exactly one sample is read.
  return ReadMergedSample(stream, &last, sample, data, 0, 0);
}

int IsoTrack::ReadMergedSample(ByteStream* stream, std::uint64_t* index, SampleInfo* sample,
                               std::vector<std::uint8_t>* data, std::size_t minBytes, std::uint64_t bound) const {
  const auto place = [data](std::size_t bytes) {
    data->resize(bytes);
    return data->data();
  };
  const int result = ReadMergedSample(stream, index, sample, place, minBytes, bound);
  // Drops the bytes of a failed read, so the caller never gets a partly filled buffer with an
  // error.
  if (result != kSuccess) data->clear();
  return result;
}

int IsoTrack::ReadMergedSample(ByteStream* stream, std::uint64_t* index, SampleInfo* sample, const PlaceBytes& place,
                               std::size_t minBytes, std::uint64_t bound) const {
  int result = GetSample(*index, sample);
  if (result != kSuccess) return result;
  // Only a first sample before the bound is held back by it; one at or after it merges freely.
  const bool beforeBound = sample->cts < bound;
  std::uint64_t merged = sample->size;
  std::uint64_t last = *index;
  // Three samples of 400 bytes at 1000, 1400 and 1800 with minBytes 1000 give one read of 1200
  // bytes. The entry in sample stays that of the first, size included; the merged length reaches
  // the caller through place.
  while (merged < minBytes) {
    SampleInfo next;
    if (GetSample(last + 1, &next) != kSuccess || (beforeBound && next.cts >= bound) ||
        next.offset != sample->offset + merged || merged + next.size > kMaxSampleBytes) {
      break;
    }
    merged += next.size;
    ++last;
  }
  // The offset is tested before the subtraction, which would wrap for a sample that starts beyond
  // the file.
  if (merged > kMaxSampleBytes || sample->offset > fileSize_ || merged > fileSize_ - sample->offset) {
    return kReadFailed;
  }
  *index = last;
  result = stream->Seek(sample->offset);
  if (result == kSuccess) result = stream->Read(place(static_cast<std::size_t>(merged)), merged);
  return result;
}

int IsoTrack::IndexForMs(std::uint32_t ms, std::uint64_t* index) const {
  if (!usable_) return kInvalidFormat;
  // Widened first, as the product needs up to 64 bits: 1500 ms at scale 90000 is unit 135000.
  return table_.IndexForTime(std::uint64_t(ms) * timeScale_ / 1000, index);
}

std::optional<SampleDescription> IsoTrack::Description(std::int32_t index) const {
  const Box* stsd = SampleDescriptions();
  // The sign is tested before the cast, since -1 would turn into a huge index; fragments yield -1
  // when their description index is 0.
  if (!stsd || index < 0 || static_cast<std::size_t>(index) >= stsd->children.size()) return std::nullopt;
  return DescribeSampleEntry(stsd->children[index]);
}

}  // namespace iso
