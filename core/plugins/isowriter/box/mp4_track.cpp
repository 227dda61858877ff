// Track descriptions and the writer's track table.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/plugins/isowriter/box/mp4_h264_units.h"
#include "core/plugins/isowriter/box/mp4_parameter_sets.h"
#include "core/plugins/isowriter/box/mp4_payload_headers.h"
#include "core/plugins/isowriter/box/mp4_writer.h"
#include "writer/track_format.h"

namespace {

// Turns a source's format into a track description and keeps the writer's table of tracks. The
// codec id picks a four-character tag, the format fills in sizes and rates, and codec headers come
// from the format's private bytes or from the first unit. Adding a description copies it into a
// heap-allocated track that belongs to the writer until a reset deletes it. Ids follow the order
// of adding, so the order of those calls shapes the file.
constexpr uint32_t kInitialEntries = 1000;

// The codes a track may be added with.
constexpr uint32_t kAcceptedCodes[] = {
    MP4_FOURCC('m', 'p', 'g', 'a'), MP4_FOURCC('m', '4', 's', '2'), MP4_FOURCC('S', 'V', 'Q', '1'),
    MP4_FOURCC('d', 'x', '5', '0'), MP4_FOURCC('a', 'm', 'f', '0'), MP4_FOURCC('m', 'p', '4', '1'),
    MP4_FOURCC('a', 'v', 'c', '1'), MP4_FOURCC('m', 'p', '4', '2'), MP4_FOURCC('h', '2', '6', '4'),
    MP4_FOURCC('H', '2', '6', '3'), MP4_FOURCC('S', 'V', 'Q', '3'), MP4_FOURCC('M', 'J', 'P', 'G'),
    MP4_FOURCC('m', 'p', '4', 'a'), MP4_FOURCC('s', 'u', 'b', 't'), MP4_FOURCC('x', 'v', 'i', 'd'),
    MP4_FOURCC('m', 'j', 'p', 'b'), MP4_FOURCC('s', 'a', 'w', 'b'), MP4_FOURCC('s', 'a', 'm', 'r'),
    MP4_FOURCC('m', 'p', '4', 's'), MP4_FOURCC('m', 'p', 'g', 'v'), MP4_FOURCC('m', 'p', '2', 'v'),
    MP4_FOURCC('m', 'p', '4', 'v'), MP4_FOURCC('a', 'r', 'a', 'w'), MP4_FOURCC('d', 'i', 'v', 'x'),
};

// Several codec ids share one tag. 0 means the codec can't be described; a tag alone doesn't admit
// a track, since MP4Writer_AddTrack checks it against kAcceptedCodes.
uint32_t VideoCodecTag(LONG codec) {
  switch (codec) {
    case BS::kCodecMpeg2Video:
    case BS::kCodecMpeg2VideoVariant1:
    case BS::kCodecMpeg2VideoVariant2:
    case BS::kCodecMpeg2VideoVariant3:
      return MP4_FOURCC('m', 'p', 'g', 'v');
    case BS::kCodecH263:
      return MP4_FOURCC('h', '2', '6', '3');
    case BS::kCodecH264:
    case BS::kCodecAvc1:
      return MP4_FOURCC('h', '2', '6', '4');
    case BS::kCodecMp4v:
    case BS::kCodecMp4s:
    case BS::kCodecMp42:
    case BS::kCodecDivx:
    case BS::kCodecXvid:
    case BS::kCodecDv50:
      return MP4_FOURCC('m', 'p', '4', 'v');
    case BS::kCodecM4s2:
      return MP4_FOURCC('m', '4', 's', '2');
    case BS::kCodecMp41:
      return MP4_FOURCC('m', 'p', '4', '1');
    case BS::kCodecDvsl:
      return MP4_FOURCC('d', 'v', 's', 'l');
    case BS::kCodecDvsd:
      return MP4_FOURCC('d', 'v', 's', 'd');
    case BS::kCodecDvhd:
      return MP4_FOURCC('d', 'v', 'h', 'd');
    case BS::kCodecMjpg:
      return MP4_FOURCC('M', 'J', 'P', 'G');
    default:
      return 0;
  }
}

uint32_t AudioCodecTag(LONG codec) {
  switch (codec) {
    case BS::kCodecPcm:
      return MP4_FOURCC('a', 'r', 'a', 'w');
    case BS::kCodecIeeeFloat:
      return MP4_FOURCC('f', 'l', '3', '2');
    case BS::kCodecMpeg1Audio:
    case BS::kCodecMpeg1AudioPayload:
    case BS::kCodecMp3:
      return MP4_FOURCC('m', 'p', 'g', 'a');
    case BS::kCodecAac:
      return MP4_FOURCC('m', 'p', '4', 'a');
    case BS::kCodecAudioTag00FE:
    case BS::kCodecAmrNb:
      return MP4_FOURCC('s', 'a', 'm', 'r');
    default:
      return 0;
  }
}

// Frame rate as {numerator, base}: the common integer rates exactly, others as
// 10 MHz over the frame period, NTSC rates from the rational rate.
void SetFrameRate(MP4TrackDescription* desc, const BS::TrackVideoParams& video) {
  const double fps = video.frame_rate;
  if (fps > 0) {
    // Adds a half and truncates, so nearby rates snap to the list: 29.97 becomes 30.47, then 30.
    const int64_t rounded = static_cast<int64_t>((fps * 1000 + 500) / 1000);
    constexpr int64_t kExactRates[] = {10, 15, 20, 24, 25, 30, 50};
    if (std::find(std::begin(kExactRates), std::end(kExactRates), rounded) != std::end(kExactRates)) {
      desc->frameRateNum = static_cast<uint32_t>(rounded);
      desc->frameRateBase = 1;
    } else {
      desc->frameRateNum = 10000000;
      // The base is the frame period in 100 ns units, fraction dropped: 12.5 fps gives 800000, 60
      // fps gives 166666.
      desc->frameRateBase = static_cast<uint32_t>(std::trunc(10000000 / fps));
    }
  }
  // Has to come after the block above, whose result it overrides: 30000/1001 was first taken as
  // 30/1 and now becomes 2997/100. MP4Writer_TrackDuration tests for base 100 to round broadcast
  // durations to whole frames.
  if (video.frame_rate_den == 1001) {
    switch (video.frame_rate_num) {
      case 24000: desc->frameRateNum = 2398, desc->frameRateBase = 100; break;
      case 30000: desc->frameRateNum = 2997, desc->frameRateBase = 100; break;
      case 60000: desc->frameRateNum = 5994, desc->frameRateBase = 100; break;
      default: desc->frameRateNum = video.frame_rate_num, desc->frameRateBase = 1001; break;
    }
  }
}

void CopyCodecPrivate(MP4TrackDescription* desc, const BS::TrackFormat& format) {
  // A negative size counts as empty, and an oversized one is cut to the array's limit before the
  // pointer arithmetic below.
  const int size = std::clamp(format.codec_private_size, 0, BS::kMaxCodecPrivate);
  desc->extra.assign(format.codec_private, format.codec_private + size);
}

// The parameter sets of an Annex B unit.
void TakeParameterSets(MP4TrackDescription* desc, const uint8_t* data, size_t size) {
  // Data that doesn't open with a start code adds nothing to the description.
  if (!H264_BeginsWithStartCode(data, size)) return;
  std::vector<AnnexBUnit> units;
  H264_SplitAnnexB(data, size, &units);
  for (const AnnexBUnit& unit : units) {
    MP4Track_TakeParameterSet(desc, data + unit.offset, unit.size, H264_UnitType(data, unit));
  }
}

}  // namespace

HRESULT MP4Writer_Reset(MP4Writer* writer) {
  // The table holds raw pointers, so the tracks must go before the assignment below drops them.
  // Pointers handed out by MP4Writer_AddTrack are invalid from here on.
  for (MP4Track* track : writer->tracks) MP4Track_Delete(track);
  hugefile* file = writer->file;
  *writer = MP4Writer{};
  writer->file = file;  // the journal is set again for every file
  return 0;
}

uint32_t MP4Writer_CodecTag(const BS::TrackFormat& format) {
  if (format.kind == BS::kTrackVideo) return VideoCodecTag(format.codec_id);
  // Audio without channels counts as unsupported, whatever its codec.
  if (format.kind == BS::kTrackAudio && format.audio.channels != 0) return AudioCodecTag(format.codec_id);
  return 0;
}

// Replaces the whole description, so it must run before any other field is set.
void MP4Track_Init(MP4TrackDescription* desc, MP4TrackKind kind, uint32_t fourcc) {
  *desc = MP4TrackDescription{};
  desc->kind = kind;
  desc->fourcc = fourcc;
}

HRESULT MP4Track_FromFormat(MP4TrackDescription* desc, const BS::TrackFormat& format, const uint8_t* firstUnit,
                            size_t firstUnitLength) {
  const uint32_t code = MP4Writer_CodecTag(format);
  // An unsupported format leaves the description untouched and still returns 0, so the result
  // alone doesn't tell a caller whether it was filled.
  if (code == 0) return 0;
  if (format.kind == BS::kTrackVideo) {
    MP4Track_Init(desc, MP4TRACK_VIDEO, code);
    desc->width = static_cast<uint32_t>(format.video.width);
    desc->height = static_cast<uint32_t>(format.video.height);
    SetFrameRate(desc, format.video);
    if (format.bitrate != 0) desc->bitrate = static_cast<uint32_t>(format.bitrate);
    desc->interlaced = static_cast<uint32_t>(format.video.interlace_flags);
  } else {
    const BS::TrackAudioParams& audio = format.audio;
    MP4Track_Init(desc, MP4TRACK_AUDIO, code);
    desc->channels = static_cast<uint32_t>(audio.channels);
    desc->sampleRate = static_cast<uint32_t>(audio.sample_rate);
    desc->bitsPerSample = static_cast<uint32_t>(audio.bits_per_sample);
    // Bytes per sample frame: 2 channels of 16 bits give 4. The audio timing divides PCM sample
    // sizes by this.
    desc->blockAlign = desc->channels * desc->bitsPerSample / 8;
    // Without a stated bitrate the uncompressed rate stands in: 2 x 16 x 48000 = 1536000 bits per
    // second.
    desc->bitrate = format.bitrate > 0 ? static_cast<uint32_t>(format.bitrate)
                                       : desc->channels * desc->bitsPerSample * desc->sampleRate;
  }
  // Must precede the first-unit step, because it replaces the extra bytes and the MPEG-4 case
  // below tests whether they are empty.
  CopyCodecPrivate(desc, format);
  if (firstUnit != nullptr && firstUnitLength > 0) {
    if (code == MP4_FOURCC('h', '2', '6', '4')) TakeParameterSets(desc, firstUnit, firstUnitLength);
    // Headers found in the stream are only a fallback here; private bytes from the format win.
    if (code == MP4_FOURCC('m', 'p', '4', 'v') && desc->extra.empty()) {
      desc->extra.assign(firstUnit, firstUnit + Mp4v_LeadingHeaderLength(firstUnit, firstUnitLength));
    }
  }
  return 0;
}

// Copies the description; the writer owns the new track, and the pointer in `added` is only
// borrowed. On failure the table is unchanged and `added` isn't written.
HRESULT MP4Writer_AddTrack(MP4Writer* writer, const MP4TrackDescription* desc, MP4Track** added) {
  if (std::find(std::begin(kAcceptedCodes), std::end(kAcceptedCodes), desc->fourcc) == std::end(kAcceptedCodes)) {
    return E_UNEXPECTED;
  }
  // The reservation in advance keeps one clock per track for at most this many.
  if (writer->moovInAdvance && writer->tracks.size() >= kMP4MaxAdvanceTracks) return E_UNEXPECTED;
  // Starts as null so that the handler can delete it even when the allocation itself threw.
  MP4Track* track = nullptr;
  try {
    track = new MP4Track;
    track->desc = *desc;
    // Makes room now, while a failure can still be handled, so the push_back below can't throw and
    // leak the track.
    writer->tracks.reserve(writer->tracks.size() + 1);
  } catch (const std::bad_alloc&) {
    delete track;
    return E_FAIL;
  }
  // Comes from calloc, so MP4Track_Delete must release it with free, not delete.
  track->entries = static_cast<MP4Entry*>(std::calloc(kInitialEntries, sizeof(MP4Entry)));
  if (track->entries == nullptr) {
    delete track;
    return E_FAIL;
  }
  track->entryCapacity = kInitialEntries;
  // Ids start at 1 and equal the table index plus one.
  track->trackId = static_cast<int>(writer->tracks.size()) + 1;
  // Audio tracks are also counted on their own: video, audio, audio get ids 1, 2, 3, but only the
  // last two advance this counter.
  if (desc->kind == MP4TRACK_AUDIO) track->audioIndex = ++writer->audioTrackCounter;
  writer->tracks.push_back(track);
  if (added != nullptr) *added = track;
  return 0;
}

// Releases what the description holds and leaves it reusable; the struct itself stays with the
// caller.
void MP4Track_Free(MP4TrackDescription* desc) { *desc = MP4TrackDescription{}; }

void MP4Track_Delete(MP4Track* track) {
  if (track == nullptr) return;
  for (SampleBlock* block = track->pendingPcm; block != nullptr;) {
    // The link is read before the block is freed, since it lives inside the block.
    SampleBlock* next = block->next;
    block_Free(block);
    block = next;
  }
  std::free(track->entries);
  delete track;
}
