/*
 * Turns one track fragment into entries of its track's sample table. ReadTrackFragment reads the
 * header first, because the track id in it picks the defaults, the track and the decode time to go
 * on from. The runs then follow in box order, passing on a data position and a decode time, so a
 * run without its own data offset starts where the one before it stopped. The decode time lives
 * with the caller and carries on into later fragments of the track.
 */
#include "core/plugins/splitters/isoreader/atoms/fragment_reader.h"

namespace iso {

namespace {

enum TfhdFlags : std::uint32_t {
  kBaseDataOffset = 0x1,
  kDescriptionIndex = 0x2,
  kDefaultDuration = 0x8,
  kDefaultSize = 0x10,
  kDefaultFlags = 0x20,
  kBaseIsMoof = 0x20000,
};
enum TrunFlags : std::uint32_t {
  kDataOffset = 0x1,
  kFirstSampleFlags = 0x4,
  kSampleDuration = 0x100,
  kSampleSize = 0x200,
  kSampleFlags = 0x400,
  kSampleCompositionOffset = 0x800,
};
constexpr std::uint32_t kNonSyncSample = 0x10000;

struct FragmentHeader {
  std::uint32_t trackId = 0;
  std::uint64_t base = 0;
  FragmentDefaults defaults;
};

// Defaults are loaded before the optional fields so that a field in the header overrides them. The
// order of the tests is the order of the fields in the box. For the base, an explicit offset wins
// over the moof flag, and that over the context's default.
bool ReadHeader(const Box& tfhd, const FragmentContext& context, FragmentHeader* header) {
  SpanReader reader(tfhd.payload, tfhd.size);
  std::uint32_t flags = 0;
  if (!reader.U32(&flags) || !reader.U32(&header->trackId)) return false;
  flags &= 0xFFFFFF;
  context.defaults(header->trackId, &header->defaults);
  header->base = (flags & kBaseIsMoof) ? context.moofStart : context.defaultBase;
  FragmentDefaults& d = header->defaults;
  return (!(flags & kBaseDataOffset) || reader.U64(&header->base)) &&
         (!(flags & kDescriptionIndex) || reader.U32(&d.descriptionIndex)) &&
         (!(flags & kDefaultDuration) || reader.U32(&d.duration)) && (!(flags & kDefaultSize) || reader.U32(&d.size)) &&
         (!(flags & kDefaultFlags) || reader.U32(&d.flags));
}

// One run of samples; false when it is damaged (its samples are not added).
bool ReadRun(const Box& trun, const FragmentHeader& header, const FragmentContext& context, IsoTrack* track,
             std::uint64_t* dataPosition, std::uint64_t* decodeTime) {
  SpanReader reader(trun.payload, trun.size);
  std::uint32_t flags = 0;
  std::uint32_t count = 0;
  std::uint32_t dataOffset = 0;
  std::uint32_t firstFlags = 0;
  if (!reader.U32(&flags) || !reader.U32(&count)) return false;
  if ((flags & kDataOffset) && !reader.U32(&dataOffset)) return false;
  if ((flags & kFirstSampleFlags) && !reader.U32(&firstFlags)) return false;
  // Bytes each sample takes in the box: duration and size flags give 8, so 1000 samples need 8000
  // bytes left. Passing this check is what lets the loop ignore the results of its reads.
  const std::uint64_t fieldBytes = 4 * (((flags & kSampleDuration) != 0) + ((flags & kSampleSize) != 0) +
                                        ((flags & kSampleFlags) != 0) + ((flags & kSampleCompositionOffset) != 0));
  // With no per-sample fields the box puts no limit on the count, so the default size must be
  // nonzero and the total must fit the file. Both products fit 64 bits.
  if (fieldBytes ? std::uint64_t(count) * fieldBytes > reader.Remaining()
                 : header.defaults.size == 0 || std::uint64_t(count) * header.defaults.size > context.fileSize) {
    return false;
  }
  // The offset is signed: 0xFFFFFFF8 means 8 bytes before the base, hence the cast to 32 signed
  // bits before widening.
  std::uint64_t position = (flags & kDataOffset)
                               ? header.base + static_cast<std::int64_t>(static_cast<std::int32_t>(dataOffset))
                               : *dataPosition;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t duration = header.defaults.duration;
    std::uint32_t size = header.defaults.size;
    std::uint32_t sampleFlags = (i == 0 && (flags & kFirstSampleFlags)) ? firstFlags : header.defaults.flags;
    std::uint32_t offset = 0;
    if (flags & kSampleDuration) reader.U32(&duration);
    if (flags & kSampleSize) reader.U32(&size);
    if (flags & kSampleFlags) reader.U32(&sampleFlags);
    // Repeated because the per-sample flags just read may have replaced the first sample's own
    // flags, which win.
    if (i == 0 && (flags & kFirstSampleFlags)) sampleFlags = firstFlags;
    if (flags & kSampleCompositionOffset) reader.U32(&offset);
    SampleInfo sample;
    sample.offset = position;
    sample.size = size;
    sample.dts = *decodeTime;
    // A time before zero is held at 0: with dts 100, an offset of -40 gives 60 and one of -150
    // gives 0. Widening before the negation keeps the lowest 32-bit value from overflowing.
    const auto signedOffset = static_cast<std::int32_t>(offset);
    sample.cts =
        signedOffset < 0 && std::uint64_t(-std::int64_t(signedOffset)) > sample.dts ? 0 : sample.dts + signedOffset;
    // Indexes count from 1 in the file and from 0 in the table.
    sample.descriptionIndex = static_cast<std::int32_t>(header.defaults.descriptionIndex) - 1;
    sample.sync = !(sampleFlags & kNonSyncSample);
    track->Table().AddFragmentSample(sample, duration);
    position += size;
    *decodeTime += duration;
  }
  *dataPosition = position;
  return true;
}

}  // namespace

std::uint64_t ReadTrackFragment(const Box& traf, const FragmentContext& context) {
  FragmentHeader header;
  const Box* tfhd = traf.Child(FourCC("tfhd"));
  if (!tfhd || !ReadHeader(*tfhd, context, &header)) return context.defaultBase;
  IsoTrack* track = context.findTrack(header.trackId);
  // SampleCount is 0 for a track that is not usable, so a differing table count marks a damaged
  // one.
  if (!track || track->SampleCount() != track->Table().Count()) return header.base;  // unknown or damaged track
  // A reference into the caller's list, advanced in place by ReadRun; asking for another track's
  // time could move the list and leave it dangling.
  std::uint64_t& decodeTime = context.nextDecodeTime(header.trackId);
  if (const Box* tfdt = traf.Child(FourCC("tfdt")); tfdt && tfdt->size >= 8) {
    decodeTime = tfdt->payload[0] == 1 && tfdt->size >= 12 ? LoadU64(tfdt->payload + 4) : LoadU32(tfdt->payload + 4);
  }
  std::uint64_t dataPosition = header.base;
  // A damaged run ends the loop, since later runs may count on its position and time. The answer
  // is then the end of the last good run.
  for (const Box& trun : traf.children) {
    if (trun.type == FourCC("trun") && !ReadRun(trun, header, context, track, &dataPosition, &decodeTime)) break;
  }
  return dataPosition;
}

}  // namespace iso
