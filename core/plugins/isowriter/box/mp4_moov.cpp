// The movie box: movie header, one track box per track with its headers, edit
// list, media header, handlers and data reference, and the user data.
#include <cstring>

#include "common/debuglog.h"
#include "core/plugins/isowriter/box/iso_language.h"
#include "core/plugins/isowriter/box/mp4_imx.h"
#include "core/plugins/isowriter/box/mp4_timecode.h"
#include "core/plugins/isowriter/box/mp4_writer.h"

namespace {

// Each letter takes five bits, counted from 'a' = 1, so 21, 14 and 4 pack as 21 << 10 | 14 << 5 |
// 4 = 0x55C4.
constexpr uint16_t kUndeterminedLanguage = 0x55C4;  // "und", packed
// Written row by row. The third value of each row is 2.30 fixed point and the others are 16.16, so
// 0x40000000 and 0x00010000 both stand for 1.0.
constexpr uint32_t kUnityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
constexpr uint8_t kPspTrackUuid[16] = {0x55, 0x53, 0x4D, 0x54, 0x21, 0xD2, 0x4F, 0xCE,
                                       0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
constexpr uint8_t kPspProfileUuid[16] = {0x50, 0x52, 0x4F, 0x46, 0x21, 0xD2, 0x4F, 0xCE,
                                         0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};

bool IsTimecode(const MP4Track* track) { return track->desc.kind == MP4TRACK_TIMECODE; }

// The timecode track is written in the broadcast modes when asked for and
// there is a track to take its timing from. Not with the movie box reserved in
// advance: its sample would have no place in the reserved data.
bool WritesTimecodeTrack(const MP4Writer* writer) {
  // The movie header, the track references and the movie box itself all ask this one test, so the
  // next track id, the references and the extra track follow the same condition. The check for an
  // empty list is also what lets AppendTimecodeTrak take tracks[0].
  return writer->writeTimecodeTrack != 0 && !writer->tracks.empty() && !writer->moovInAdvance;
}

// The id is known before the timecode track exists, so the other tracks can refer to it while they
// are being built. With two tracks it is 3.
int TimecodeTrackId(const MP4Writer* writer) { return static_cast<int>(writer->tracks.size()) + 1; }

// Times and durations take 64 bits (a version 1 box) only where 32 do not do.
bool NeedsVersion1(uint64_t value) { return value > UINT32_MAX; }

// `wide` has to agree with the version given to the box, because a reader derives the field widths
// from that version. The narrow form keeps the low 32 bits, which turns a media time of -1 into
// 0xFFFFFFFF, still -1 to a reader of signed values.
void PutTime(BoxBuffer* box, bool wide, uint64_t value) {
  if (wide) {
    BoxBuffer_Put64(box, value);
  } else {
    BoxBuffer_Put32(box, static_cast<uint32_t>(value));
  }
}

void PutMatrix(BoxBuffer* box) {
  for (uint32_t v : kUnityMatrix) BoxBuffer_Put32(box, v);
}

// A name as MOV files count it (length byte first) or zero-terminated.
void PutName(BoxBuffer* box, const MP4Writer* writer, const char* name) {
  // "Video" becomes 05 and five letters in a MOV file, and five letters and 00 otherwise. The MOV
  // form has one byte for the length, so a name must stay below 256 bytes.
  const size_t length = std::strlen(name);
  if (writer->isMov) {
    BoxBuffer_Put8(box, static_cast<uint8_t>(length));
    BoxBuffer_PutBytes(box, name, length);
  } else {
    BoxBuffer_PutBytes(box, name, length);
    BoxBuffer_Put8(box, 0);
  }
}

// Appends a child box that holds (or will hold) the track's chunk offsets,
// moving the track's stcoPos by the parent's length before it.
void AppendHoldingOffsets(BoxBuffer* parent, BoxBuffer* child, MP4Track* track) {
  // The length has to be read before the append makes the parent longer. A table at 16 in the
  // child lands at 120 + 16 = 136 when the parent already holds 120 bytes. Repeated at each level,
  // this turns a position inside the sample table box into one inside the movie box.
  if (parent != nullptr) track->stcoPos += parent->length;
  BoxBuffer_Append(parent, child);
}

// Writes eight bytes, the graphics mode and three colour components, which the video and the
// generic media headers have in common.
void PutGraphics(BoxBuffer* box, bool qtDefaults) {
  BoxBuffer_Put16(box, qtDefaults ? 0x0040 : 0);
  for (int i = 0; i < 3; ++i) BoxBuffer_Put16(box, qtDefaults ? 0x8000 : 0);
}

// Sizes are whole pixels here, and BuildTkhd shifts them into fixed point. Sound and metadata have
// no picture and get 0 x 0, while text falls to the default of 320 x 200.
void TrackSize(const MP4Writer* writer, const MP4Track* track, uint32_t* width, uint32_t* height) {
  const MP4TrackDescription& d = track->desc;
  switch (d.kind) {
    case MP4TRACK_AUDIO:
    case MP4TRACK_METADATA:
      *width = *height = 0;
      break;
    case MP4TRACK_VIDEO:
      *width = d.width;
      *height = d.height;
      if (writer->muxMode == MP4MUXTYPE_IMX) *height = Imx_VisibleHeight(d.height);
      break;
    case MP4TRACK_TIMECODE:
      *width = d.tcWidth;
      *height = 20;
      break;
    default:
      *width = 320;
      *height = 200;
      break;
  }
}

// `duration` is in movie time-scale units and covers the empty edit as well as the media, unlike
// the duration in the media header, which uses the track's own scale.
BoxBuffer* BuildTkhd(const MP4Writer* writer, const MP4Track* track, uint64_t duration) {
  const bool wide = NeedsVersion1(duration);
  // Flag 1 enables the track. MOV files also set 2, 4 and 8, for use in the movie, the preview and
  // the poster, which makes 15.
  BoxBuffer* tkhd = BoxBuffer_NewFullBox(MP4_FOURCC('t', 'k', 'h', 'd'), wide ? 1 : 0, writer->isMov ? 15 : 1);
  PutTime(tkhd, wide, 0);  // creation
  PutTime(tkhd, wide, 0);  // modification
  BoxBuffer_Put32(tkhd, static_cast<uint32_t>(track->trackId));
  BoxBuffer_Put32(tkhd, 0);
  PutTime(tkhd, wide, duration);
  BoxBuffer_PutZeros(tkhd, 8);
  BoxBuffer_Put16(tkhd, 0);  // layer
  BoxBuffer_Put16(tkhd, 0);  // alternate group
  // Volume is 8.8 fixed point, so 0x0100 is full volume. Tracks without sound have 0.
  BoxBuffer_Put16(tkhd, track->desc.kind == MP4TRACK_AUDIO ? 0x0100 : 0);
  BoxBuffer_Put16(tkhd, 0);
  PutMatrix(tkhd);
  uint32_t width = 0, height = 0;
  TrackSize(writer, track, &width, &height);
  // Width and height are 16.16 fixed point: 1920 becomes 0x07800000. Only values below 65536
  // survive the shift.
  BoxBuffer_Put32(tkhd, width << 16);
  BoxBuffer_Put32(tkhd, height << 16);
  return tkhd;
}

// The edit list: an empty edit (media time -1) when the track starts after
// the movie, then the media from `mediaTime`.
BoxBuffer* BuildEdts(const MP4TrackEdit& edit) {
  const bool empty = edit.emptyDuration > 0;
  // One version covers all entries, so a single large value widens the whole list. The media time
  // is signed in the file, so its limit is INT32_MAX and not UINT32_MAX.
  const bool wide = NeedsVersion1(uint64_t(edit.emptyDuration)) || NeedsVersion1(uint64_t(edit.segmentDuration)) ||
                    edit.mediaTime > INT32_MAX;
  BoxBuffer* elst = BoxBuffer_NewFullBox(MP4_FOURCC('e', 'l', 's', 't'), wide ? 1 : 0, 0);
  BoxBuffer_Put32(elst, empty ? 2 : 1);
  auto entry = [elst, wide](int64_t segmentDuration, int64_t mediaTime) {
    PutTime(elst, wide, static_cast<uint64_t>(segmentDuration));
    PutTime(elst, wide, static_cast<uint64_t>(mediaTime));
    BoxBuffer_Put32(elst, 0x00010000);  // rate 1.0
  };
  // The empty edit has to come first, as edits play in list order. An empty duration of 500 and a
  // segment of 2000 from media time 0 give the entries (500, -1) and (2000, 0), and the track
  // header then says 2500.
  if (empty) entry(edit.emptyDuration, -1);
  entry(edit.segmentDuration, edit.mediaTime);
  BoxBuffer* edts = BoxBuffer_NewBox(MP4_FOURCC('e', 'd', 't', 's'));
  BoxBuffer_Append(edts, elst);
  return edts;
}

// The reference type is itself a box inside tref, and its payload is the list of track ids, here
// the one id of the timecode track.
BoxBuffer* BuildTref(const MP4Writer* writer) {
  BoxBuffer* tmcd = BoxBuffer_NewBox(MP4_FOURCC('t', 'm', 'c', 'd'));
  BoxBuffer_Put32(tmcd, static_cast<uint32_t>(TimecodeTrackId(writer)));
  BoxBuffer* tref = BoxBuffer_NewBox(MP4_FOURCC('t', 'r', 'e', 'f'));
  BoxBuffer_Append(tref, tmcd);
  return tref;
}

// The packed language; ISO files say "und" for a track of unknown language
// (QuickTime's code 0 would read as a letter code there).
uint16_t TrackLanguage(const MP4Writer* writer, const MP4Track* track) {
  const uint16_t packed =
      MP4Writer_PackedLanguage(track->desc.language.empty() ? nullptr : track->desc.language.c_str());
  return packed == 0 && !writer->isMov ? kUndeterminedLanguage : packed;
}

BoxBuffer* BuildMdhd(const MP4Writer* writer, const MP4Track* track, uint32_t timescale, uint64_t duration) {
  // The version is chosen for each box by its own duration, so a track can have a version 1 mdhd
  // beside a version 0 tkhd. At 90000 units per second, 32 bits run out after about 13 hours 15
  // minutes.
  const bool wide = NeedsVersion1(duration);
  BoxBuffer* mdhd = BoxBuffer_NewFullBox(MP4_FOURCC('m', 'd', 'h', 'd'), wide ? 1 : 0, 0);
  PutTime(mdhd, wide, 0);  // creation
  PutTime(mdhd, wide, 0);  // modification
  BoxBuffer_Put32(mdhd, timescale);
  PutTime(mdhd, wide, duration);
  BoxBuffer_Put16(mdhd, TrackLanguage(writer, track));
  BoxBuffer_Put16(mdhd, 0);
  return mdhd;
}

struct Handler {
  const char* type;
  const char* name;
};

// The type tells a reader how to interpret the media, so it has to suit the media header that
// BuildMediaHeader picks for the same kind. Metadata and any kind not listed become "data".
Handler MediaHandler(MP4TrackKind kind) {
  switch (kind) {
    case MP4TRACK_AUDIO: return {"soun", "Apple Sound Media Handler"};
    case MP4TRACK_VIDEO: return {"vide", "Video"};
    case MP4TRACK_TEXT: return {"text", "Text "};
    case MP4TRACK_TIMECODE: return {"tmcd", "Time Code Media Handler"};
    default: return {"data", "Timed Metadata Handler"};
  }
}

BoxBuffer* BuildMediaHdlr(const MP4Writer* writer, const MP4Track* track) {
  const Handler handler = MediaHandler(track->desc.kind);
  BoxBuffer* hdlr = BoxBuffer_NewFullBox(MP4_FOURCC('h', 'd', 'l', 'r'), 0, 0);
  // QuickTime files name the component type here, where ISO files keep a field of zero.
  if (writer->isMov) {
    BoxBuffer_PutFourcc(hdlr, "mhlr");
  } else {
    BoxBuffer_Put32(hdlr, 0);
  }
  BoxBuffer_PutFourcc(hdlr, handler.type);
  // Both branches write 12 bytes, so the name starts at the same offset whichever is taken.
  if (writer->isBroadcast) {
    BoxBuffer_PutFourcc(hdlr, "appl");
    BoxBuffer_Put32(hdlr, IsTimecode(track) ? 0x10000001 : 0x10000000);
    BoxBuffer_Put32(hdlr, IsTimecode(track) ? 0x000101EE : 0x000101D9);
  } else {
    BoxBuffer_PutZeros(hdlr, 12);
  }
  PutName(hdlr, writer, handler.name);
  return hdlr;
}

// BuildMdia adds this second handler to MOV files only, inside minf. It describes how the data is
// reached, whereas the media handler in mdia describes what the data is.
BoxBuffer* BuildDataHdlr(const MP4Writer* writer, const MP4Track* track) {
  BoxBuffer* hdlr = BoxBuffer_NewFullBox(MP4_FOURCC('h', 'd', 'l', 'r'), 0, 0);
  BoxBuffer_PutFourcc(hdlr, "dhlr");
  BoxBuffer_PutFourcc(hdlr, "alis");
  BoxBuffer_PutFourcc(hdlr, "appl");
  BoxBuffer_Put32(hdlr, 0x10000001);
  BoxBuffer_Put32(hdlr, IsTimecode(track) ? 0x00010200 : 0x000101E7);
  PutName(hdlr, writer, "Apple Alias Data Handler");
  return hdlr;
}

BoxBuffer* BuildGmin(uint32_t flags, bool qtDefaults) {
  BoxBuffer* gmin = BoxBuffer_NewFullBox(MP4_FOURCC('g', 'm', 'i', 'n'), 0, flags);
  PutGraphics(gmin, qtDefaults);
  BoxBuffer_Put16(gmin, 0);  // balance
  BoxBuffer_Put16(gmin, 0);
  return gmin;
}

// The nesting is gmhd > (gmin, tmcd > tcmi). The inner tmcd is only a container here, though it
// shares its code with the track reference and the handler type.
BoxBuffer* BuildTimecodeMediaHeader(const MP4Writer* writer) {
  BoxBuffer* tcmi = BoxBuffer_NewFullBox(MP4_FOURCC('t', 'c', 'm', 'i'), 0, 0);
  BoxBuffer_Put16(tcmi, 0);   // font
  BoxBuffer_Put16(tcmi, 0);   // face
  BoxBuffer_Put16(tcmi, 12);  // size
  BoxBuffer_Put16(tcmi, 0);
  for (int i = 0; i < 3; ++i) BoxBuffer_Put16(tcmi, 0);       // text colour
  for (int i = 0; i < 3; ++i) BoxBuffer_Put16(tcmi, 0xFFFF);  // background colour
  PutName(tcmi, writer, "Lucida Grande");
  BoxBuffer* tmcd = BoxBuffer_NewBox(MP4_FOURCC('t', 'm', 'c', 'd'));
  BoxBuffer_Append(tmcd, tcmi);
  BoxBuffer* gmhd = BoxBuffer_NewBox(MP4_FOURCC('g', 'm', 'h', 'd'));
  BoxBuffer_Append(gmhd, BuildGmin(0, writer->isMov));
  BoxBuffer_Append(gmhd, tmcd);
  return gmhd;
}

BoxBuffer* BuildVmhd(bool qtDefaults) {
  BoxBuffer* vmhd = BoxBuffer_NewFullBox(MP4_FOURCC('v', 'm', 'h', 'd'), 0, 1);
  PutGraphics(vmhd, qtDefaults);
  return vmhd;
}

// Exactly one media header goes into each minf, and it comes first. Metadata tracks use a video
// header with zeroed graphics fields, and text tracks take the generic header of the default
// branch.
BoxBuffer* BuildMediaHeader(const MP4Writer* writer, const MP4Track* track) {
  switch (track->desc.kind) {
    case MP4TRACK_AUDIO: {
      BoxBuffer* smhd = BoxBuffer_NewFullBox(MP4_FOURCC('s', 'm', 'h', 'd'), 0, 0);
      BoxBuffer_Put16(smhd, 0);
      BoxBuffer_Put16(smhd, 0);
      return smhd;
    }
    case MP4TRACK_VIDEO: return BuildVmhd(writer->isMov);
    case MP4TRACK_TIMECODE: return BuildTimecodeMediaHeader(writer);
    case MP4TRACK_METADATA: return BuildVmhd(false);
    default: {
      BoxBuffer* gmhd = BoxBuffer_NewBox(MP4_FOURCC('g', 'm', 'h', 'd'));
      BoxBuffer_Append(gmhd, BuildGmin(1, false));
      return gmhd;
    }
  }
}

// The data is in this file: one reference with flags 1, a QuickTime alias in
// MOV files, the ISO "url " otherwise.
BoxBuffer* BuildDinf(const MP4Writer* writer) {
  BoxBuffer* dref = BoxBuffer_NewFullBox(MP4_FOURCC('d', 'r', 'e', 'f'), 0, 0);
  BoxBuffer_Put32(dref, 1);
  const uint32_t type = writer->isMov ? MP4_FOURCC('a', 'l', 'i', 's') : MP4_FOURCC('u', 'r', 'l', ' ');
  // Flag 1 says that the media is in the same file, so the entry needs no location and stays
  // without a payload.
  BoxBuffer_Append(dref, BoxBuffer_NewFullBox(type, 0, 1));
  BoxBuffer* dinf = BoxBuffer_NewBox(MP4_FOURCC('d', 'i', 'n', 'f'));
  BoxBuffer_Append(dinf, dref);
  return dinf;
}

BoxBuffer* BuildMdia(MP4Writer* writer, MP4Track* track, uint32_t timescale, uint64_t mediaDuration,
                     uint64_t chunkOffsetDelta) {
  BoxBuffer* minf = BoxBuffer_NewBox(MP4_FOURCC('m', 'i', 'n', 'f'));
  BoxBuffer_Append(minf, BuildMediaHeader(writer, track));
  if (writer->isMov) BoxBuffer_Append(minf, BuildDataHdlr(writer, track));
  BoxBuffer_Append(minf, BuildDinf(writer));
  // The sample table goes in last, after the media header, the handler and the data reference, so
  // that minf's length at that moment is the table's final offset within it. A box put in front of
  // it later would make stcoPos wrong.
  BoxBuffer* stbl = MP4Writer_BuildStbl(writer, track, chunkOffsetDelta);
  AppendHoldingOffsets(minf, stbl, track);

  BoxBuffer* mdia = BoxBuffer_NewBox(MP4_FOURCC('m', 'd', 'i', 'a'));
  BoxBuffer_Append(mdia, BuildMdhd(writer, track, timescale, mediaDuration));
  BoxBuffer_Append(mdia, BuildMediaHdlr(writer, track));
  // The same shift one level up: mdhd and hdlr are already in mdia, so its length is the offset at
  // which minf begins.
  AppendHoldingOffsets(mdia, minf, track);
  return mdia;
}

BoxBuffer* BuildTrackUdta(const MP4Track* track) {
  BoxBuffer* udta = BoxBuffer_NewBox(MP4_FOURCC('u', 'd', 't', 'a'));
  if (IsTimecode(track)) {
    // This entry is written by hand, so its size must be kept right: 4 for the size, 4 for the
    // type, 2 + 2 for text length and language, and 8 for the text "sourceTC" make 20. The text
    // length of 8 has to change with the text.
    BoxBuffer_Put32(udta, 20);
    BoxBuffer_PutFourcc(udta, "kgtt");
    BoxBuffer_Put16(udta, 8);
    BoxBuffer_Put16(udta, 0);
    BoxBuffer_PutFourcc(udta, "sour");
    BoxBuffer_PutFourcc(udta, "ceTC");
    // A zero size ends the list of user data entries and is not counted in the 20.
    BoxBuffer_Put32(udta, 0);
  }
  return udta;
}

BoxBuffer* BuildPspTrackUuid() {
  BoxBuffer* uuid = BoxBuffer_NewBox(MP4_FOURCC('u', 'u', 'i', 'd'));
  BoxBuffer_PutBytes(uuid, kPspTrackUuid, sizeof(kPspTrackUuid));
  // The size counts itself, the four letters and the ten 16-bit words below: 4 + 4 + 20 = 28.
  // Adding or removing a word means changing it.
  BoxBuffer_Put32(uuid, 28);
  BoxBuffer_PutFourcc(uuid, "MTDT");
  for (uint16_t word : {1, 18, 0, 10, 0x55C4, 0, 0, 1, 0, 0}) BoxBuffer_Put16(uuid, word);
  return uuid;
}

// The duration is read from the writer, so the sample times must have been built before. BuildMoov
// does that through PrepareTracks.
BoxBuffer* BuildMvhd(MP4Writer* writer, uint32_t timescale) {
  const uint64_t duration = MP4Writer_MovieDuration(writer);
  const bool wide = NeedsVersion1(duration);
  BoxBuffer* mvhd = BoxBuffer_NewFullBox(MP4_FOURCC('m', 'v', 'h', 'd'), wide ? 1 : 0, 0);
  PutTime(mvhd, wide, 0);  // creation
  PutTime(mvhd, wide, 0);  // modification
  BoxBuffer_Put32(mvhd, timescale);
  PutTime(mvhd, wide, duration);
  BoxBuffer_Put32(mvhd, 0x00010000);  // rate 1.0
  BoxBuffer_Put16(mvhd, 0x0100);      // volume 1.0
  BoxBuffer_PutZeros(mvhd, 10);
  PutMatrix(mvhd);
  BoxBuffer_PutZeros(mvhd, 24);
  // The next free track id. Two tracks and a timecode track use 1 to 3, so this is 4. It holds as
  // long as the track ids run from 1 without gaps.
  BoxBuffer_Put32(mvhd, static_cast<uint32_t>(writer->tracks.size() + 1 + (WritesTimecodeTrack(writer) ? 1 : 0)));
  return mvhd;
}

// Converts every table into time-scale units and sets the per-movie flags the
// track boxes read.
void PrepareTracks(MP4Writer* writer, bool resync) {
  // Set afresh on each call, so a value from an earlier build of the movie box does not linger.
  writer->discreteAudio = writer->isBroadcast && writer->broadcastAudioMode == 1;
  MP4Track* video = nullptr;
  MP4Track* audio = nullptr;
  for (MP4Track* track : writer->tracks) {
    MP4Writer_BuildSampleTimes(writer, track);
    if (track->desc.kind == MP4TRACK_VIDEO && video == nullptr) video = track;
    if (track->desc.kind == MP4TRACK_AUDIO) {
      // Discrete audio holds for the whole movie or not at all: one track that is not mono turns
      // it off for the others too. Tracks with 1, 1 and 2 channels end with it off.
      if (track->desc.channels != 1 && writer->discreteAudio) {
        orvaDbgLog(TRACE, 0, L"Disabling discrete audio: track %d  channels %d", track->trackId, track->desc.channels);
        writer->discreteAudio = false;
      }
      if (audio == nullptr) audio = track;
    }
  }
  // This has to wait until the loop is over, because it needs the sample times of both tracks.
  // Only the first video and the first audio track take part.
  if (resync && !writer->isBroadcast && video != nullptr && audio != nullptr) {
    MP4Writer_ResyncVideo(writer, video, audio);
  }
}

void AppendTimecodeTrak(MP4Writer* writer, BoxBuffer* moov, uint64_t chunkOffsetDelta) {
  // The timing comes from the first track, and the id is the one already written into the other
  // tracks' references.
  MP4Track* timecode = MP4Writer_CreateTimecodeTrack(writer, TimecodeTrackId(writer), writer->tracks[0]);
  if (timecode == nullptr) {
    BoxBuffer_Append(moov, nullptr);
    return;
  }
  BoxBuffer* trak = MP4Writer_BuildTrak(writer, timecode, chunkOffsetDelta);
  // The timecode track is freed below, so its table position is kept in the writer. Adding moov's
  // length before the append does the same as AppendHoldingOffsets does for the other tracks.
  if (moov != nullptr) writer->timecodeStcoPos = timecode->stcoPos + moov->length;
  BoxBuffer_Append(moov, trak);
  MP4Writer_FreeTimecodeTrack(timecode);
}

}  // namespace

BoxBuffer* MP4Writer_BuildTrak(MP4Writer* writer, MP4Track* track, uint64_t chunkOffsetDelta) {
  const uint32_t T = MP4Writer_TrackTimescale(writer, track);
  MP4TrackEdit edit;
  // Such a track takes its length from firstTrackMovieDuration, so the track that sets this value
  // has to be built earlier. It gets no edit computed from its own samples.
  if (MP4Track_FollowsFirstTrack(track)) {
    edit.segmentDuration = edit.mediaDuration = static_cast<int64_t>(writer->firstTrackMovieDuration);
  } else {
    edit = MP4Writer_TrackEdit(writer, track);
    // Zero means "not set yet". The first track with a computed edit of non-zero length fills it
    // in, and later ones leave it alone.
    if (writer->firstTrackMovieDuration == 0) {
      writer->firstTrackMovieDuration = static_cast<uint64_t>(edit.emptyDuration + edit.segmentDuration);
    }
  }
  // AppendHoldingOffsets only adds to this position, so it must start from 0, or a second build of
  // the same track would add to the result of the first.
  track->stcoPos = 0;
  BoxBuffer* trak = BoxBuffer_NewBox(MP4_FOURCC('t', 'r', 'a', 'k'));
  BoxBuffer_Append(trak, BuildTkhd(writer, track, static_cast<uint64_t>(edit.emptyDuration + edit.segmentDuration)));
  BoxBuffer_Append(trak, BuildEdts(edit));
  // The timecode track is built by this same function and must not refer to itself.
  if (WritesTimecodeTrack(writer) && !IsTimecode(track)) BoxBuffer_Append(trak, BuildTref(writer));
  AppendHoldingOffsets(trak, BuildMdia(writer, track, T, static_cast<uint64_t>(edit.mediaDuration), chunkOffsetDelta),
                       track);
  if (writer->isBroadcast) BoxBuffer_Append(trak, BuildTrackUdta(track));
  if (writer->muxMode == MP4MUXTYPE_PSP) BoxBuffer_Append(trak, BuildPspTrackUuid());
  return trak;
}

BoxBuffer* MP4Writer_BuildMoov(MP4Writer* writer, uint64_t chunkOffsetDelta, bool resync) {
  const uint32_t M = MP4Writer_MovieTimescale(writer);
  // Must come before any box is built: the durations, the edits and the sample tables depend on
  // the converted times and on the discrete audio flag.
  PrepareTracks(writer, resync);
  BoxBuffer* moov = BoxBuffer_NewBox(MP4_FOURCC('m', 'o', 'o', 'v'));
  BoxBuffer_Append(moov, BuildMvhd(writer, M));
  // Values from an earlier call would otherwise give the tracks that follow the first one an
  // outdated length, or leave a table position for a timecode track that is not written this time.
  writer->firstTrackMovieDuration = 0;
  writer->timecodeStcoPos = 0;
  for (MP4Track* track : writer->tracks) {
    // The track box is built as an argument, so stcoPos is reset and shifted through mdia and trak
    // before moov's length is added. Afterwards it counts from the start of the movie box.
    AppendHoldingOffsets(moov, MP4Writer_BuildTrak(writer, track, chunkOffsetDelta), track);
  }
  if (WritesTimecodeTrack(writer)) AppendTimecodeTrak(writer, moov, chunkOffsetDelta);
  BoxBuffer_Append(moov, MP4Writer_MovieUserData(writer));
  // Only the outermost box is closed explicitly, once its last child is in. The inner boxes are
  // handed to BoxBuffer_Append instead.
  BoxBuffer_Close(moov);
  return moov;
}

BoxBuffer* MP4Writer_MovieUserData(const MP4Writer* writer) {
  const char* text = writer->isMov ? "orvantis QuickTime Writer 2.4.0.0" : "orvantis MP4 Multiplexer 2.4.0.0";
  const size_t length = std::strlen(text);
  BoxBuffer* item = BoxBuffer_NewBox(MP4_FOURCC('\xA9', 'e', 'n', 'c'));
  // A text item begins with its length and language, 16 bits each. The length covers the text
  // alone, without these four bytes or a terminating zero.
  BoxBuffer_Put16(item, static_cast<uint16_t>(length));
  BoxBuffer_Put16(item, 0);  // language
  BoxBuffer_PutBytes(item, text, length);
  BoxBuffer* udta = BoxBuffer_NewBox(MP4_FOURCC('u', 'd', 't', 'a'));
  BoxBuffer_Append(udta, item);
  return udta;
}

// Builds a box that stands by itself, with three sections for file, audio and video. Each starts
// with its size, which includes the size field and the four-letter name. A missing track is
// described by fixed defaults, so the layout never changes.
BoxBuffer* MP4Writer_ProfileBox(const MP4Writer* writer) {
  const MP4Track* video = nullptr;
  const MP4Track* audio = nullptr;
  for (const MP4Track* track : writer->tracks) {
    // With several tracks of a kind the last one is described, whereas PrepareTracks picks the
    // first.
    if (track->desc.kind == MP4TRACK_VIDEO) video = track;
    if (track->desc.kind == MP4TRACK_AUDIO) audio = track;
  }
  BoxBuffer* uuid = BoxBuffer_NewBox(MP4_FOURCC('u', 'u', 'i', 'd'));
  BoxBuffer_PutBytes(uuid, kPspProfileUuid, sizeof(kPspProfileUuid));
  BoxBuffer_Put32(uuid, 0);
  // The number of sections that follow.
  BoxBuffer_Put32(uuid, 3);

  BoxBuffer_Put32(uuid, 20);
  BoxBuffer_PutFourcc(uuid, "FPRF");
  BoxBuffer_PutZeros(uuid, 12);

  const uint32_t audioBitrate = audio ? audio->desc.bitrate : 128000;
  // Eleven 32-bit fields, this one included, make 44.
  BoxBuffer_Put32(uuid, 44);
  BoxBuffer_PutFourcc(uuid, "APRF");
  BoxBuffer_Put32(uuid, 0);
  BoxBuffer_Put32(uuid, 2);
  BoxBuffer_Put32(uuid, audio ? audio->desc.fourcc : MP4_FOURCC('m', 'p', '4', 'a'));
  BoxBuffer_Put32(uuid, 0x0000020F);
  BoxBuffer_Put32(uuid, 0);
  // Bit rates are given in thousands: 128000 is written as 128, and any remainder is dropped.
  BoxBuffer_Put32(uuid, audioBitrate / 1000);
  BoxBuffer_Put32(uuid, audioBitrate / 1000);
  BoxBuffer_Put32(uuid, audio ? audio->desc.sampleRate : 48000);
  BoxBuffer_Put32(uuid, audio ? audio->desc.channels : 2);

  // The description calls H.264 "h264", but the box has to use the sample entry name "avc1". Other
  // codes are passed on as they are.
  const bool avc = video && video->desc.fourcc == MP4_FOURCC('h', '2', '6', '4');
  const uint32_t videoBitrate = video ? video->desc.bitrate : 64000;
  // Whole frames per second, by integer division: 30000 / 1001 gives 29. A base of 0 yields 0
  // instead of a division by zero, and no video at all counts as 25.
  const uint32_t fps = !video ? 25 : video->desc.frameRateBase ? video->desc.frameRateNum / video->desc.frameRateBase : 0;
  // Eleven 32-bit fields and the four 16-bit ones at the end: 44 + 8 = 52.
  BoxBuffer_Put32(uuid, 52);
  BoxBuffer_PutFourcc(uuid, "VPRF");
  BoxBuffer_Put32(uuid, 0);
  BoxBuffer_Put32(uuid, 1);
  BoxBuffer_Put32(uuid, avc ? MP4_FOURCC('a', 'v', 'c', '1') : video ? video->desc.fourcc : MP4_FOURCC('m', 'p', '4', 'v'));
  BoxBuffer_Put32(uuid, avc ? 0x014D0015 : 0x00000103);
  BoxBuffer_Put32(uuid, 0);
  BoxBuffer_Put32(uuid, videoBitrate / 1000);
  BoxBuffer_Put32(uuid, videoBitrate / 1000);
  BoxBuffer_Put32(uuid, fps << 16);
  BoxBuffer_Put32(uuid, fps << 16);
  BoxBuffer_Put16(uuid, static_cast<uint16_t>(video ? video->desc.width : 320));
  BoxBuffer_Put16(uuid, static_cast<uint16_t>(video ? video->desc.height : 240));
  BoxBuffer_Put16(uuid, 1);
  BoxBuffer_Put16(uuid, 1);
  BoxBuffer_Close(uuid);
  return uuid;
}
