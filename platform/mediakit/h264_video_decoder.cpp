/*
 * Turns H.264 input, behind start codes or length prefixes, into pictures through libavcodec,
 * delivering at most one per GetFrame call. Decode parses the NAL units itself to follow the
 * parameter sets and judge each picture, which may be refused, left out until an intra picture
 * comes, skipped, or sent with or without deblocking. Finished frames gather in held_ until the
 * output delay lets TakePicture pass one to Deliver, which lends out the frame's planes or
 * converts into the destination. Init must succeed before GetFrame. controlMutex_ guards the skip
 * control and the forced DPB size, which the settings calls change.
 */
#include "mediakit/h264_video_decoder.h"

#include <algorithm>
#include <new>
#include <thread>

#include "codecs/bit_reader.h"
#include "codecs/h264_nal_types.h"
#include "codecs/h264_start_code.h"
#include "codecs/h264_syntax.h"
#include "codecs/nal_escape.h"
#include "mediakit/interpolation.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace UMC {
namespace {

constexpr int kMaxThreads = 8;
// A size difference below one macroblock, 16 samples, is treated as alignment and not as a request
// for scaling.
constexpr int kAlignmentSlack = 16;
constexpr BYTE kStartCode[] = {0, 0, 0, 1};
constexpr int kNalEndOfSequence = 10;
constexpr int kNalEndOfStream = 11;
constexpr int kSeiRecoveryPoint = 6;
constexpr size_t kMaxPendingSetBytes = 64 * 1024;

// SP slices, like anything else not listed, count as P.
FrameType FrameTypeOfSlice(int sliceType) {
  switch (sliceType) {
    case kSliceI:
    case kSliceSI: return I_PICTURE;
    case kSliceB: return B_PICTURE;
    default: return P_PICTURE;
  }
}

FrameType FrameTypeOf(const AVFrame& frame) {
  switch (frame.pict_type) {
    case AV_PICTURE_TYPE_I:
    case AV_PICTURE_TYPE_SI: return I_PICTURE;
    case AV_PICTURE_TYPE_B: return B_PICTURE;
    default: return P_PICTURE;
  }
}

// The kit's description of a decoded frame's planes; false for a format the kit has no name for.
bool DescribeFrame(const AVFrame& frame, VideoData* picture) {
  ColorFormat format;
  int depth = 8;
  switch (frame.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: format = YUV420; break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P: format = YUV422; break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P: format = YUV444; break;
    case AV_PIX_FMT_GRAY8: format = GRAY; break;
    case AV_PIX_FMT_YUV420P10LE: format = YUV420; break;
    case AV_PIX_FMT_YUV422P10LE: format = YUV422; break;
    case AV_PIX_FMT_YUV444P10LE: format = YUV444; break;
    default: return false;
  }
  if (frame.format == AV_PIX_FMT_YUV420P10LE || frame.format == AV_PIX_FMT_YUV422P10LE ||
      frame.format == AV_PIX_FMT_YUV444P10LE) {
    depth = 10;
  }
  // The picture only borrows the frame's memory: its planes are pointed at the frame's data below,
  // so it must not be used after the frame is freed.
  if (picture->Init(frame.width, frame.height, format, depth) != UMC_OK) return false;
  for (int i = 0; i < picture->GetNumPlanes(); ++i) {
    picture->Plane(i).data = frame.data[i];
    picture->Plane(i).pitch = static_cast<size_t>(frame.linesize[i]);
  }
  return true;
}

PictureStructure StructureOf(const AVFrame& frame) {
  if (!frame.interlaced_frame) return PS_FRAME;
  return frame.top_field_first ? PS_TOP_FIELD_FIRST : PS_BOTTOM_FIELD_FIRST;
}

// Whether an SEI NAL unit holds a recovery point message.
bool HasRecoveryPoint(const BYTE* nal, int size) {
  // Starts behind the one-byte NAL unit header.
  RbspByteSource bytes(nal + 1, size - 1);
  for (;;) {
    // Type and size are each coded as a run of 0xFF bytes worth 255 apiece plus a final smaller
    // byte, so FF 05 means 260. Running out of bytes at any point ends the search with no recovery
    // point found; the trailing bits of the unit end it the same way.
    int type = 0;
    int byte;
    while ((byte = bytes.Next()) == 0xFF) type += 255;
    if (byte < 0) return false;
    type += byte;
    int payload = 0;
    while ((byte = bytes.Next()) == 0xFF) payload += 255;
    if (byte < 0) return false;
    payload += byte;
    if (type == kSeiRecoveryPoint) return true;
    for (int i = 0; i < payload; ++i) {
      if (bytes.Next() < 0) return false;
    }
  }
}

}  // namespace

// What ReadNals gathers from one input buffer, so that Decode can judge the picture as a whole
// before anything is sent to libavcodec.
struct H264VideoDecoder::AccessUnit {
  bool hasSlices = false;
  bool hasParameterSets = false;
  bool readable = false;  // a slice header of it was read
  bool recoveryPoint = false;
  H264PictureFacts facts;
};

H264VideoDecoder::H264VideoDecoder() = default;

// Close frees the held frames and the one on loan, which are raw pointers that nothing else would
// release.
H264VideoDecoder::~H264VideoDecoder() { Close(); }

Status H264VideoDecoder::Init(BaseCodecParams* params) {
  auto* record = dynamic_cast<VideoDecoderParams*>(params);
  if (!record) return UMC_ERR_NULL_PTR;
  // Comes after the type check, so a record of the wrong kind leaves a running decoder untouched.
  Close();
  params_ = *record;
  // The data belongs to the caller and is read just during Init; keeping the pointer would let
  // GetInfo hand out a stale one.
  params_.m_pData = nullptr;
  trace_ = record->trace ? record->trace : NoTrace;
  {
    std::lock_guard lock(controlMutex_);
    // This returns the dropping and deblocking modes and the skip level to their defaults, so they
    // must be set again after each Init. The forced DPB size stays.
    skip_ = H264SkipControl(trace_);
  }
  int threads = std::clamp(record->numThreads, 0, kMaxThreads);
  // The library may answer 0 when it does not know the count, which is why the clamp below starts
  // at 1. Twelve hardware threads give 8.
  if (threads == 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  threads_ = std::clamp(threads, 1, kMaxThreads);
  trace_(0, "Decoding: threading mode %d", threads_);
  pictureDuration_ = record->info.framerate > 0 ? 1.0 / record->info.framerate : 1.0 / 30;
  // Four bytes is only the starting assumption; a configuration record below may replace it. Zero
  // means start codes.
  lengthSize_ = record->info.stream_subtype == AVC1_VIDEO ? 4 : 0;
  const int threadCount = threads_;
  Status status = session_.Open("h264", [threadCount](AVCodecContext* context, AVDictionary**) {
    context->thread_count = threadCount;
    // Frame threading decodes several pictures at once, so a picture can come out several packets
    // after it was sent; Collect copes by taking whatever is ready.
    context->thread_type = FF_THREAD_FRAME;
    return true;
  });
  if (status != UMC_OK) return status;
  ResetState();
  directOutput_ = false;
  drainMode_ = false;

  const MediaData* data = record->m_pData;
  if (data && data->GetDataSize() > 0) {
    const BYTE* bytes = data->GetDataPointer();
    const size_t size = data->GetDataSize();
    try {
      // A configuration record names the NAL length size and holds the
      // parameter sets; anything else is parameter sets behind start codes.
      if (lengthSize_ > 0 && size >= 7 && bytes[0] == 1) {
        // The low two bits hold the length size less one: 0xFF gives 3 + 1 = 4 bytes.
        lengthSize_ = (bytes[4] & 3) + 1;
        std::vector<BYTE> sets;
        size_t at = 5;
        for (int kind = 0; kind < 2 && at < size; ++kind) {
          // The first pass reads the sequence parameter sets, whose count is the low five bits of
          // its byte (0xE1 means one); the second reads the picture parameter sets, whose count
          // fills the byte.
          int count = kind == 0 ? bytes[at] & 0x1F : bytes[at];
          ++at;
          for (; count > 0 && at + 2 <= size; --count) {
            // A length that runs past the record is cut to the bytes left. The loop condition
            // guarantees the two length bytes, so the subtraction cannot wrap.
            const size_t length = std::min<size_t>((bytes[at] << 8) | bytes[at + 1], size - at - 2);
            sets.insert(sets.end(), kStartCode, kStartCode + 4);
            sets.insert(sets.end(), bytes + at + 2, bytes + at + 2 + length);
            at += 2 + length;
          }
        }
        // The sets now stand behind start codes, hence length size 0 whatever the stream itself
        // uses.
        status = sets.empty() ? UMC_ERR_NOT_ENOUGH_DATA : Decode(sets.data(), sets.size(), 0, kNoTime);
      } else {
        status = Decode(bytes, size, 0, kNoTime);
      }
    } catch (const std::bad_alloc&) {
      status = UMC_ERR_FAILED;
    }
    // Parameter sets without a picture make Decode answer UMC_ERR_NOT_ENOUGH_DATA, which is the
    // expected outcome here. A damaged set still fails Init and closes the session.
    if (status == UMC_ERR_NOT_ENOUGH_DATA || status == UMC_ERR_NULL_PTR) status = UMC_OK;
  }
  if (status != UMC_OK) Close();
  return status;
}

// Drops all decoding progress but keeps the parameter sets, so decoding can resume at the next
// intra picture or recovery point without the sets being sent again. Flushing also discards the
// pictures still inside libavcodec.
void H264VideoDecoder::ResetState() {
  session_.Flush();
  for (Held& held : held_) av_frame_free(&held.frame);
  held_.clear();
  sent_ = output_ = 0;
  lastOutputTime_ = 0.0;
  waitingForIntra_ = true;
  drained_ = false;
  firstField_.reset();
}

Status H264VideoDecoder::Close() {
  // Passing null frees the frame on loan without touching the destination it was lent to, which
  // may no longer exist.
  RestoreDestination(nullptr);
  if (!session_.IsOpen()) return UMC_OK;
  ResetState();
  session_.Close();
  // Unlike a reset, closing forgets the parameter sets; the next stream must bring its own.
  for (auto& sps : sps_) sps.reset();
  for (auto& pps : pps_) pps.reset();
  pendingSets_.clear();
  limits_ = H264OutputLimits{};
  directOutput_ = false;
  drainMode_ = false;
  return UMC_OK;
}

Status H264VideoDecoder::GetInfo(BaseCodecParams* params) {
  auto* record = dynamic_cast<VideoDecoderParams*>(params);
  if (!record) return UMC_ERR_NULL_PTR;
  *record = params_;
  // The record may have asked for 0 threads; the caller gets the number actually chosen.
  record->numThreads = threads_;
  return UMC_OK;
}

Status H264VideoDecoder::SetDecodingModes(int dropping, int deblocking, int forcedDpbSize) {
  std::lock_guard lock(controlMutex_);
  skip_.SetDecodingModes(dropping, deblocking);
  // Takes effect with the next sequence parameter set, because only ReadSps computes the limits.
  forcedDpbSize_ = forcedDpbSize;
  return UMC_OK;
}

Status H264VideoDecoder::SetSkipLevel(int level) {
  std::lock_guard lock(controlMutex_);
  skip_.SetSkipLevel(level);
  return UMC_OK;
}

// The skip level falls to 0 and must be set again, while the modes stay. The mutex covers just the
// skip control, so this call belongs on the thread that calls GetFrame.
Status H264VideoDecoder::ResetDecodingThreads() {
  if (!session_.IsOpen()) return UMC_ERR_NOT_INITIALIZED;
  ResetState();
  std::lock_guard lock(controlMutex_);
  skip_.Reset();
  return UMC_OK;
}

// A null `in` drains: each call hands out one held picture until UMC_ERR_NOT_ENOUGH_DATA says none
// is left. A null `out` decodes without delivering. That same status is also the normal answer
// when input was taken but no picture is due yet.
Status H264VideoDecoder::GetFrame(MediaData* in, MediaData* out) {
  if (!session_.IsOpen()) return UMC_ERR_NOT_INITIALIZED;
  if (!in && !out) return UMC_ERR_NULL_PTR;
  auto* destination = dynamic_cast<VideoData*>(out);
  // Must come before anything writes to the destination: its planes may still point into the frame
  // lent out by the previous call. A lent picture is therefore valid only until the next GetFrame.
  RestoreDestination(destination);
  if (out) out->SetDataSize(0);
  try {
    if (!in) {
      if (!destination) return UMC_ERR_INVALID_PARAMS;  // a drain needs a picture to fill
      // The session is drained once; later calls just empty held_. Decode clears the flag when a
      // new picture arrives.
      if (!drained_) {
        session_.Drain();
        drained_ = true;
        Collect();
      }
      return TakePicture(destination, true) ? UMC_OK : UMC_ERR_NOT_ENOUGH_DATA;
    }
    const size_t size = in->GetDataSize();
    if (size < 4) {
      // The scrap is consumed, or the caller would offer the same bytes again.
      in->MoveDataPointer(size);
      trace_(0, "Decoding: source data size too small %d", static_cast<int>(size));
      return UMC_ERR_NOT_ENOUGH_DATA;
    }
    const Status status = Decode(in->GetDataPointer(), size, lengthSize_, in->GetStartTime());
    // The input counts as used whatever Decode answered, so a damaged unit is not offered twice.
    in->MoveDataPointer(size);
    trace_(9, "Decoding: parsing returned 0x%04X", status + 1000);
    if (status != UMC_OK && status != UMC_ERR_NOT_ENOUGH_DATA) return status;
    if (!out) {
      trace_(9, "Decoding: destination buffer null pointer");
      // UMC_ERR_NULL_PTR tells the caller that a picture is due but has nowhere to go. It stays in
      // held_ for a later call.
      return !held_.empty() && Waiting() > limits_.outputDelay ? UMC_ERR_NULL_PTR : UMC_ERR_NOT_ENOUGH_DATA;
    }
    // In drain mode the held pictures leave without waiting; a picture the
    // normal step delivered is never replaced.
    if (TakePicture(destination, false) || (drainMode_ && TakePicture(destination, true))) return UMC_OK;
    return UMC_ERR_NOT_ENOUGH_DATA;
  } catch (const std::bad_alloc&) {
    // The failure may have struck halfway through a picture, so decoding starts over: held
    // pictures are dropped, the skip level becomes 0, and an intra picture or recovery point is
    // needed to go on.
    ResetDecodingThreads();
    return UMC_ERR_ALLOC;
  }
}

// The order matters: parameter sets are read first, then the wait for an intra picture is checked,
// and only pictures that pass it reach the skip control and its counters.
Status H264VideoDecoder::Decode(const BYTE* data, size_t size, int lengthSize, double time) {
  AccessUnit unit;
  Status status = ReadNals(data, size, lengthSize, &unit);
  if (status != UMC_OK) return status;
  if (!unit.hasSlices) {
    // Parameter sets alone go to libavcodec in front of the next picture.
    if (unit.hasParameterSets) {
      // ReadNals has rewritten length-prefixed units into annexB_ behind start codes, the one form
      // in which data is sent on.
      const BYTE* sets = lengthSize > 0 ? annexB_.data() : data;
      const size_t bytes = lengthSize > 0 ? annexB_.size() : size;
      // Sets that keep coming without a picture: only the latest ones wait.
      if (pendingSets_.size() + bytes > kMaxPendingSetBytes) pendingSets_.clear();
      pendingSets_.insert(pendingSets_.end(), sets, sets + bytes);
    }
    return UMC_ERR_NOT_ENOUGH_DATA;
  }
  // There were slices, but not one header could be read, for example because their parameter sets
  // never arrived.
  if (!unit.readable) return UMC_ERR_INVALID_STREAM;
  if (drained_) {
    // The drain ended the references: decoding starts again at an intra picture.
    waitingForIntra_ = true;
    drained_ = false;
  }
  // Other pictures would refer to pictures that were never decoded. A recovery point also ends the
  // wait, for streams that refresh gradually without intra pictures.
  if (waitingForIntra_ && !unit.facts.intra && !unit.recoveryPoint) return UMC_ERR_NOT_ENOUGH_DATA;
  waitingForIntra_ = false;
  const H264SkipControl::Decision decision = DecidePicture(unit);
  if (decision.skip) return UMC_ERR_NOT_ENOUGH_DATA;
  if (lengthSize > 0) {
    data = annexB_.data();
    size = annexB_.size();
  }
  if (!pendingSets_.empty()) {
    // Sets and picture go out as one packet, with the sets in front, because the slices cannot be
    // decoded without them.
    pendingSets_.insert(pendingSets_.end(), data, data + size);
    const Status status = SendPicture(pendingSets_.data(), pendingSets_.size(), time, decision.deblock);
    pendingSets_.clear();
    return status;
  }
  return SendPicture(data, size, time, decision.deblock);
}

// Answers UMC_OK once at least one non-empty unit was read and UMC_ERR_NO_NAL_UNIT when there was
// none. An error from a parameter set stops the walk and fails the whole buffer.
Status H264VideoDecoder::ReadNals(const BYTE* data, size_t size, int lengthSize, AccessUnit* unit) {
  if (lengthSize > 0) annexB_.clear();
  bool any = false;
  if (lengthSize == 0) {
    // Positions in the start-code search are ints, so the size is bounded before the cast.
    const int length = static_cast<int>(std::min<size_t>(size, INT32_MAX));
    int codeLength = 0;
    int at = FindStartCode(data, 0, length, &codeLength);
    while (at >= 0) {
      const int begin = at + codeLength;
      int nextLength = 0;
      const int next = FindStartCode(data, begin, length, &nextLength);
      const int end = next >= 0 ? next : length;
      // Two start codes in a row enclose an empty unit, which has no header byte to read.
      if (end > begin) {
        any = true;
        const Status status = ReadNal(data + begin, end - begin, unit);
        if (status != UMC_OK) return status;
      }
      at = next;
      codeLength = nextLength;
    }
  } else {
    size_t at = 0;
    while (at + lengthSize <= size) {
      size_t length = 0;
      // The length is big-endian: 00 00 01 02 means 258 bytes.
      for (int i = 0; i < lengthSize; ++i) length = (length << 8) | data[at + i];
      at += lengthSize;
      if (length == 0) continue;
      // Units read before the cut one are still used; only a buffer that starts with a cut unit is
      // refused.
      if (length > size - at) return any ? UMC_OK : UMC_ERR_INVALID_STREAM;  // a cut unit: the rest is lost
      any = true;
      annexB_.insert(annexB_.end(), kStartCode, kStartCode + 4);
      annexB_.insert(annexB_.end(), data + at, data + at + length);
      const Status status = ReadNal(data + at, static_cast<int>(length), unit);
      if (status != UMC_OK) return status;
      at += length;
    }
  }
  return any ? UMC_OK : UMC_ERR_NO_NAL_UNIT;
}

Status H264VideoDecoder::ReadNal(const BYTE* nal, int size, AccessUnit* unit) {
  switch (NalUnitType(nal[0])) {
    case kNalSps: unit->hasParameterSets = true; return ReadSps(nal, size);
    case kNalPps: unit->hasParameterSets = true; return ReadPps(nal, size);
    case kNalSei: unit->recoveryPoint = unit->recoveryPoint || HasRecoveryPoint(nal, size); return UMC_OK;
    case kNalEndOfSequence:
    case kNalEndOfStream: waitingForIntra_ = true; return UMC_OK;
    case kNalSlice:
    // An unreadable slice does not fail the buffer here. It leaves `readable` unset, and Decode
    // refuses the picture only if no other slice sets it.
    case kNalIdrSlice: ReadSlice(nal, size, unit); return UMC_OK;
    default: return UMC_OK;
  }
}

Status H264VideoDecoder::ReadSps(const BYTE* nal, int size) {
  auto sps = std::make_unique<H264SPS>();
  // The set is stored only after every check has passed, so a damaged one leaves the set already
  // known under that id in place.
  if (H264ReadSPS(nal, size, sps.get()) != 0 || !H264ProfileAndLevelKnown(*sps) ||
      sps->seq_parameter_set_id >= static_cast<int>(sps_.size())) {
    trace_(9, "Reading Parameter Sets: ok ? %d", 0);
    return UMC_ERR_INVALID_STREAM;
  }
  {
    // forcedDpbSize_ can be changed by SetDecodingModes at the same time. The limits follow the
    // set read last, whichever id it has.
    std::lock_guard lock(controlMutex_);
    limits_ = H264OutputLimitsOf(*sps, forcedDpbSize_, trace_);
  }
  sps_[sps->seq_parameter_set_id] = std::move(sps);
  return UMC_OK;
}

Status H264VideoDecoder::ReadPps(const BYTE* nal, int size) {
  RbspReader bits(nal + 1, size - 1);
  // The two ids are read ahead of the full parse because H264ReadPPS needs the sequence parameter
  // set that this one refers to. That set must therefore have arrived earlier.
  const uint32_t ppsId = bits.ReadUE();
  const uint32_t spsId = bits.ReadUE();
  auto pps = std::make_unique<H264PPS>();
  if (bits.Failed() || ppsId >= pps_.size() || spsId >= sps_.size() || !sps_[spsId] ||
      H264ReadPPS(nal, size, *sps_[spsId], pps.get()) != 0) {
    trace_(9, "Reading Parameter Sets: ok ? %d", 0);
    return UMC_ERR_INVALID_STREAM;
  }
  pps_[ppsId] = std::move(pps);
  return UMC_OK;
}

void H264VideoDecoder::ReadSlice(const BYTE* nal, int size, AccessUnit* unit) {
  // Set before anything can fail, so that Decode can tell an unreadable picture from a buffer
  // without one.
  unit->hasSlices = true;
  RbspReader bits(nal + 1, size - 1);
  bits.ReadUE();  // first_mb_in_slice
  bits.ReadUE();  // slice_type
  // The picture parameter set id leads to both sets, and the full header cannot be parsed without
  // them: the width of frame_num, for one, is given in the sequence parameter set.
  const uint32_t ppsId = bits.ReadUE();
  if (bits.Failed() || ppsId >= pps_.size() || !pps_[ppsId]) return;
  const H264PPS& pps = *pps_[ppsId];
  if (!sps_[pps.seq_parameter_set_id]) return;
  H264SliceHeader header;
  if (H264ReadSliceHeader(nal, size, *sps_[pps.seq_parameter_set_id], pps, &header) != 0) return;
  H264PictureFacts& facts = unit->facts;
  if (!unit->readable) {
    facts.frameNum = header.frame_num;
    facts.type = FrameTypeOfSlice(header.slice_type);
    facts.field = header.field_pic_flag ? (header.bottom_field_flag ? 2 : 1) : 0;
    unit->readable = true;
  }
  facts.intra = facts.intra || header.slice_type == kSliceI || header.slice_type == kSliceSI;
  facts.reference = facts.reference || header.nal_ref_idc != 0;
}

// Two fields form a pair when they have the same frame number and opposite parity. Asking the skip
// control once per pair keeps its counters in whole pictures and prevents one field from being
// dropped while the other is decoded.
H264SkipControl::Decision H264VideoDecoder::DecidePicture(const AccessUnit& unit) {
  const H264PictureFacts& facts = unit.facts;
  // The second field of a pair takes the decision made for the first.
  if (facts.field != 0 && firstField_ && firstField_->frameNum == facts.frameNum && firstField_->field != facts.field) {
    const H264SkipControl::Decision decision = firstField_->decision;
    firstField_.reset();
    --sent_;  // the pair comes out as one picture
    return decision;
  }
  H264SkipControl::Decision decision;
  {
    std::lock_guard lock(controlMutex_);
    decision = skip_.Decide(facts);
  }
  // A first field whose partner never came is forgotten here, so it cannot pair with a later
  // picture.
  firstField_.reset();
  if (facts.field != 0) firstField_ = std::make_unique<FirstField>(FirstField{facts.frameNum, facts.field, decision});
  return decision;
}

Status H264VideoDecoder::SendPicture(const BYTE* data, size_t size, double time, bool deblock) {
  // Set for each picture just before it is sent; AVDISCARD_ALL turns the loop filter off, which
  // saves time at the cost of visible block edges.
  session_.Context()->skip_loop_filter = deblock ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const Status status = session_.Send(data, size, time);
  ++sent_;
  // libavcodec stops taking packets while finished frames wait inside it, so they are fetched
  // after every send.
  Collect();
  return status;
}

// Takes every frame that is ready, which may be none or several. Each frame is allocated before
// the attempt, and the last one, left unfilled, is freed again; the others belong to held_.
void H264VideoDecoder::Collect() {
  for (;;) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) throw std::bad_alloc();
    double time = kNoTime;
    if (session_.Receive(frame, &time) != UMC_OK) {
      av_frame_free(&frame);
      return;
    }
    held_.push_back(Held{frame, time});
  }
}

// Hands out the oldest held picture. `forced` waives the display delay but not the need for a held
// picture; with a delay of 2, an unforced call needs Waiting() to be at least 3.
bool H264VideoDecoder::TakePicture(VideoData* destination, bool forced) {
  if (!destination) {
    trace_(3, "Decoding: output mediabuffer type cast failed %d", 0);
    return false;
  }
  trace_(9, "Decoding: disp %d, max %d", Waiting(), limits_.outputDelay);
  if (held_.empty() || (!forced && Waiting() <= limits_.outputDelay)) {
    trace_(9, "Decoding: currently no frame for output");
    return false;
  }
  Held held = held_.front();
  // The picture leaves the queue before it is delivered, so one that cannot be converted is lost
  // instead of blocking those behind it.
  held_.pop_front();
  ++output_;
  const Status status = Deliver(held, destination);
  av_frame_free(&held.frame);  // unless Deliver handed it out by reference
  return status == UMC_OK;
}

Status H264VideoDecoder::Deliver(Held& held, VideoData* destination) {
  const AVFrame& frame = *held.frame;
  // A picture without a time continues from the one before: at 25 frames per second, the picture
  // after 2.00 s gets 2.04 s.
  const double time = HasTime(held.time) ? held.time : lastOutputTime_;
  lastOutputTime_ = time + pictureDuration_;
  destination->SetTime(time, 0.0);
  destination->SetFrameType(FrameTypeOf(frame));
  destination->SetPictureStructure(StructureOf(frame));
  const int width = destination->GetWidth();
  const int height = destination->GetHeight();
  if (directOutput_ && DirectFits(frame, *destination)) {
    // Direct output copies nothing: the destination's planes are pointed at the frame's memory,
    // and its own planes are kept aside for RestoreDestination to put back.
    redirected_ = destination;
    for (int i = 0; i < kMaxPlanes; ++i) ownPlanes_[i] = destination->Plane(i);
    for (int i = 0; i < 3; ++i) {
      destination->Plane(i).data = frame.data[i];
      destination->Plane(i).pitch = static_cast<size_t>(frame.linesize[i]);
    }
    // Ownership moves to shown_, which keeps the lent memory alive. Clearing held.frame makes the
    // av_frame_free in TakePicture do nothing.
    shown_ = held.frame;
    held.frame = nullptr;
    // Planar 4:2:0 with 8-bit samples takes one and a half bytes per pixel: 640 x 480 gives
    // 460800.
    const size_t bytes = static_cast<size_t>(width) * height * 3 / 2;
    destination->SetDataSize(std::min(bytes, destination->GetBufferSize()));
    return UMC_OK;
  }
  VideoData source;
  if (!DescribeFrame(frame, &source)) return UMC_ERR_UNSUPPORTED;
  // An output alignment takes the top-left part; any other size is scaled.
  if (width <= source.GetWidth() && height <= source.GetHeight() && source.GetWidth() - width < kAlignmentSlack &&
      source.GetHeight() - height < kAlignmentSlack) {
    // A 1920 x 1080 picture for a 1920 x 1072 destination loses its last 8 lines; for 1280 x 720
    // it is scaled whole.
    source.Crop(0, 0, width, height);
  }
  const Status status = scaler_.Convert(source, *destination, mediakit::kCubic);
  if (status != UMC_OK) return status;
  destination->SetDataSize(std::min(destination->GetMappedSize(), destination->GetBufferSize()));
  return UMC_OK;
}

// Lending planes allows no conversion, so format, plane count and sample size must match already.
// The frame may be up to 15 samples larger each way, since the destination then simply shows its
// top-left part, but it may not be smaller.
bool H264VideoDecoder::DirectFits(const AVFrame& frame, const VideoData& destination) const {
  const bool planar420 = frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P;
  const int dx = frame.width - destination.GetWidth();
  const int dy = frame.height - destination.GetHeight();
  return planar420 && destination.GetColorFormat() == YUV420 && destination.GetNumPlanes() == 3 &&
         destination.Plane(0).sampleSize == 1 && dx >= 0 && dy >= 0 && dx < kAlignmentSlack && dy < kAlignmentSlack;
}

// The pointer comparison comes before any access, so an earlier destination that is not passed in
// again is never touched and may have been destroyed.
void H264VideoDecoder::RestoreDestination(VideoData* destination) {
  // Put the destination's own planes back while they still point at the shown picture.
  if (redirected_ && redirected_ == destination && shown_ && destination->Plane(0).data == shown_->data[0]) {
    for (int i = 0; i < kMaxPlanes; ++i) destination->Plane(i) = ownPlanes_[i];
  }
  redirected_ = nullptr;
  // Frees the lent frame and sets shown_ to null; with nothing on loan it does nothing. It must
  // follow the restore above, which still reads the frame's plane pointer.
  av_frame_free(&shown_);
}

}  // namespace UMC
