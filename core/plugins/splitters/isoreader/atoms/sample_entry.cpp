/*
 * Interprets the entries of a sample description box. The four-character type gives a class, the
 * class gives the length of the fixed fields ahead of the child boxes, and DescribeSampleEntry
 * fills a description from both. A header size of 0 stands for an unknown or too short entry, and
 * that check is what lets later reads go without tests of their own. The MPEG kinds also need a
 * readable "esds" box; the others are described by their fixed fields alone. More types have a
 * class than have a description.
 */
#include "core/plugins/splitters/isoreader/atoms/sample_entry.h"

#include "core/plugins/splitters/isoreader/atoms/atom_types.h"

namespace iso {

namespace {

// Bytes of fixed fields before the first child box, counted from the start of the payload. For
// sound this is the version 0 layout.
constexpr std::size_t kVisualHeader = 78;
constexpr std::size_t kSoundHeader = 28;
constexpr std::size_t kTimecodeHeader = 26;
constexpr std::size_t kSystemHeader = 8;

bool IsImx(std::uint32_t type) {
  switch (type) {
    case FourCC("AVmp"):
    case FourCC("mx3n"):
    case FourCC("mx3p"):
    case FourCC("mx4n"):
    case FourCC("mx4p"):
    case FourCC("mx5n"):
    case FourCC("mx5p"): return true;
    default: return false;
  }
}

// QuickTime sound entries that describe themselves (no "esds").
bool IsGenericSound(std::uint32_t type) {
  switch (type) {
    case FourCC("QDM2"):
    case FourCC("QDMC"):
    case FourCC("fl32"):
    case FourCC("ima4"):
    case FourCC("in24"):
    case FourCC("in32"):
    case FourCC("lpcm"):
    case FourCC("raw "):
    case FourCC("twos"):
    case FourCC("sowt"):
    case FourCC("alac"): return true;
    default: return false;
  }
}

// The descriptor at the reader's position: its tag and payload length.
bool ReadDescriptorHeader(SpanReader* reader, std::uint8_t* tag, std::uint32_t* length) {
  if (!reader->U8(tag)) return false;
  *length = 0;
  // Each byte carries 7 bits of the length, and its high bit says that another follows: 0x81 0x10
  // is (1 << 7) | 16 = 144. A fourth byte that still announces another makes the descriptor
  // invalid.
  for (int i = 0; i < 4; ++i) {
    std::uint8_t byte = 0;
    if (!reader->U8(&byte)) return false;
    *length = (*length << 7) | (byte & 0x7F);
    // The length is checked against what is left, so callers may take that many bytes from Here()
    // without a test.
    if (!(byte & 0x80)) return *length <= reader->Remaining();
  }
  return false;
}

// The decoder configuration of an "esds" box: object type, bit rate and decoder information.
bool ReadEsds(const Box& esds, SampleDescription* description) {
  SpanReader reader(esds.payload, esds.size);
  std::uint8_t tag = 0;
  std::uint32_t length = 0;
  std::uint8_t flags = 0;
  if (!reader.Skip(4) || !ReadDescriptorHeader(&reader, &tag, &length) || tag != 3) return false;
  // A reader of its own, limited to the descriptor's length, keeps the inner fields from running
  // into what follows.
  SpanReader es(reader.Here(), length);
  if (!es.Skip(2) || !es.U8(&flags)) return false;
  // The optional fields come in the order of these tests: a 2-byte id, a counted URL, another
  // 2-byte id. Each must be stepped over to reach the next descriptor.
  if ((flags & 0x80) && !es.Skip(2)) return false;
  if (flags & 0x40) {
    std::uint8_t urlLength = 0;
    if (!es.U8(&urlLength) || !es.Skip(urlLength)) return false;
  }
  if ((flags & 0x20) && !es.Skip(2)) return false;
  if (!ReadDescriptorHeader(&es, &tag, &length) || tag != 4) return false;
  SpanReader config(es.Here(), length);
  std::uint32_t maxBitrate = 0;
  // The 4 skipped bytes are the stream type and buffer size; the maximum bit rate is read only to
  // get to the average.
  if (!config.U8(&description->objectType) || !config.Skip(4) || !config.U32(&maxBitrate) ||
      !config.U32(&description->averageBitrate)) {
    return false;
  }
  // Decoder information is optional; without it the description still counts as read and
  // decoderInfo is not filled.
  if (ReadDescriptorHeader(&config, &tag, &length) && tag == 5) {
    description->decoderInfo.assign(config.Here(), config.Here() + length);
  }
  return true;
}

const Box* FindEsds(const Box& entry) {
  // A direct child wins; QuickTime files may keep the box inside "wave" instead.
  if (const Box* esds = entry.Child(FourCC("esds"))) return esds;
  return entry.Find("wave/esds");
}

}  // namespace

EntryClass SampleEntryClass(std::uint32_t type) {
  if (IsImx(type)) return EntryClass::kVisual;
  if (IsGenericSound(type)) return EntryClass::kAudio;
  switch (type) {
    case FourCC("avc1"):
    case FourCC("avc2"):
    case FourCC("avc3"):
    case FourCC("avc4"):
    case FourCC("hvc1"):
    case FourCC("hev1"):
    case FourCC("mp4v"):
    case FourCC("mpgv"):
    case FourCC("s263"):
    case FourCC("jpeg"):
    case FourCC("encv"):
    // QuickTime video codes that name themselves (offered by their code).
    case FourCC("m2v1"):
    case FourCC("mp1v"):
    case FourCC("mp2v"):
    case FourCC("mjpa"):
    case FourCC("mjpb"):
    case FourCC("apch"):
    case FourCC("apcn"):
    case FourCC("apcs"):
    case FourCC("apco"):
    case FourCC("ap4h"):
    case FourCC("SVQ1"):
    case FourCC("SVQ3"):
    case FourCC("H263"): return EntryClass::kVisual;
    case FourCC("mp4a"):
    case FourCC("samr"):
    case FourCC("sawb"):
    case FourCC("ac-3"):
    case FourCC("ec-3"):
    case FourCC("enca"): return EntryClass::kAudio;
    case FourCC("tmcd"): return EntryClass::kTimecode;
    case FourCC("mp4s"): return EntryClass::kSystem;
    default: return EntryClass::kNone;
  }
}

std::size_t SampleEntryHeaderSize(std::uint32_t type, const std::uint8_t* payload, std::size_t size) {
  std::size_t header = 0;
  switch (SampleEntryClass(type)) {
    case EntryClass::kNone: return 0;
    case EntryClass::kVisual: header = kVisualHeader; break;
    case EntryClass::kTimecode: header = kTimecodeHeader; break;
    case EntryClass::kSystem: header = kSystemHeader; break;
    case EntryClass::kAudio: {
      // The version in bytes 8 and 9 can be read only once the basic header is known to be there.
      if (size < kSoundHeader) return 0;
      const unsigned version = (payload[8] << 8) | payload[9];
      // Versions 1 and 2 add fields before the child boxes, for 28 + 16 = 44 and 28 + 36 = 64
      // bytes. Parsing children from a wrong start would read these fields as boxes.
      header = kSoundHeader + (version == 1 ? 16 : version == 2 ? 36 : 0);
      break;
    }
  }
  return size >= header ? header : 0;
}

bool ReadVisualFields(const Box& entry, VisualFields* fields) {
  SpanReader reader(entry.payload, entry.size);
  // Width and height are 16-bit values at bytes 24 and 26. For an entry that is not visual the
  // fields stay as they were.
  return SampleEntryClass(entry.type) == EntryClass::kVisual && reader.Skip(24) && reader.U16(&fields->width) &&
         reader.U16(&fields->height);
}

bool ReadSoundFields(const Box& entry, SoundFields* fields) {
  // The header size covers the fields of the entry's own version, so the reads below need no
  // checks.
  if (SampleEntryClass(entry.type) != EntryClass::kAudio ||
      SampleEntryHeaderSize(entry.type, entry.payload, entry.size) == 0) {
    return false;
  }
  SpanReader reader(entry.payload, entry.size);
  std::uint32_t rate = 0;
  reader.Skip(8);
  reader.U16(&fields->version);
  reader.Skip(6);
  reader.U16(&fields->channels);
  reader.U16(&fields->sampleSize);
  reader.Skip(4);
  reader.U32(&rate);
  // The rate is 16.16 fixed point: 0xAC440000 gives 44100.
  fields->sampleRate = rate >> 16;
  if (fields->version == 1) {
    // Skips samples per packet and bytes per packet to reach bytes per frame.
    reader.Skip(8);
    reader.U32(&fields->bytesPerFrame);
  } else if (fields->version == 2) {
    // Version 2 holds the real rate as a 64-bit floating point number and the channels and bits as
    // 32-bit values; they replace what was read from the older fields.
    std::uint64_t rateBits = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
    reader.Skip(4);
    reader.U64(&rateBits);
    reader.U32(&channels);
    reader.Skip(4);
    reader.U32(&bits);
    double rate64 = 0;
    std::memcpy(&rate64, &rateBits, sizeof rate64);
    // The range test keeps the cast defined and also turns a NaN into 0, since both comparisons
    // fail for it.
    fields->sampleRate = rate64 > 0 && rate64 < 4294967296.0 ? static_cast<std::uint32_t>(rate64) : 0;
    fields->channels = static_cast<std::uint16_t>(channels);
    // A bit count of 0 leaves the sample size from the basic header in place.
    if (bits != 0) fields->sampleSize = static_cast<std::uint16_t>(bits);
  }
  const Box* enda = entry.Child(FourCC("enda"));
  if (!enda) enda = entry.Find("wave/enda");
  // A value of 1 means little endian and any other big endian; without the box the field keeps its
  // initial value.
  if (enda && enda->size >= 2) fields->bigEndian = ((enda->payload[0] << 8) | enda->payload[1]) != 1;
  return true;
}

std::optional<SampleDescription> DescribeSampleEntry(const Box& entry) {
  SampleDescription description;
  description.type = entry.type;
  // Turns away unknown types and short entries before anything is read from the payload.
  if (SampleEntryHeaderSize(entry.type, entry.payload, entry.size) == 0) return std::nullopt;
  if (IsImx(entry.type)) {
    description.kind = SampleDescription::Kind::kImx;
    ReadVisualFields(entry, &description.visual);
    return description;
  }
  if (IsGenericSound(entry.type)) {
    description.kind = SampleDescription::Kind::kGenericAudio;
    ReadSoundFields(entry, &description.sound);
    return description;
  }
  switch (entry.type) {
    case FourCC("mp4v"):
    case FourCC("mpgv"):
      description.kind = SampleDescription::Kind::kMpegVideo;
      ReadVisualFields(entry, &description.visual);
      break;
    case FourCC("mp4a"):
      description.kind = SampleDescription::Kind::kMpegAudio;
      ReadSoundFields(entry, &description.sound);
      break;
    case FourCC("mp4s"): description.kind = SampleDescription::Kind::kMpegSystem; break;
    case FourCC("tmcd"): {
      // The reads end at byte 12 + 4 + 8 + 1 = 25, inside the 26 bytes already checked, so their
      // results are not tested.
      SpanReader reader(entry.payload, entry.size);
      std::uint32_t flags = 0;
      reader.Skip(12);
      reader.U32(&flags);
      reader.Skip(8);
      reader.U8(&description.roundedBase);
      description.kind = SampleDescription::Kind::kTimecode;
      description.dropMode = flags & 1;
      return description;
    }
    // Types such as "avc1" have a known header size but end here without a description.
    default: return std::nullopt;
  }
  // Only the MPEG video, audio and system kinds get this far; without a readable decoder
  // configuration the whole description is given up.
  const Box* esds = FindEsds(entry);
  if (!esds || !ReadEsds(*esds, &description)) return std::nullopt;
  return description;
}

}  // namespace iso
