/*
 * Turns a sample's payload into the form its track's code needs. MP4Writer_ReshapePayload chooses
 * by fourcc: H.264 with start codes is planned by MP4Writer_PlanAnnexB and rewritten with lengths,
 * while other headers are skipped by moving the block's data pointer. What is learned on the way,
 * such as parameter sets or visual headers, goes into the track description. MP4Writer_WrapImx is
 * a separate entry that plans the wrapping, makes room and then writes it.
 */
#include "core/plugins/isowriter/box/mp4_reshape_payload.h"

#include "common/debuglog.h"
#include "core/plugins/isowriter/box/mp4_h264_units.h"
#include "core/plugins/isowriter/box/mp4_imx.h"
#include "core/plugins/isowriter/box/mp4_parameter_sets.h"
#include "core/plugins/isowriter/box/mp4_payload_headers.h"

namespace {

// Nothing is copied: the block just begins later in its buffer. The count must not exceed the
// size, which is unsigned and would wrap.
void DropFront(SampleBlock* block, size_t count) {
  block->data += count;
  block->size -= count;
}

// Annex B to 4-byte lengths, in place, or for a view into a new block (one
// copy).
SampleBlock* AnnexBToLengths(MP4TrackDescription* desc, SampleBlock* block) {
  AnnexBSample sample;
  MP4Writer_PlanAnnexB(desc, block->data, block->size, &sample);
  if (block_IsView(block)) {
    // The plan's size is the exact output length. The view is freed only after the write, as the
    // units are offsets into its data.
    SampleBlock* owned = block_NewLike(*block, sample.size);
    if (owned) owned->size = H264_WriteLengthPrefixed(block->data, sample.units, sample.keep, owned->data);
    block_Free(block);
    return owned;
  }
  const size_t growth = H264_LengthPrefixGrowth(sample.units, sample.keep);
  if (growth > 0) {
    // A 3-byte start code becomes a 4-byte length, so three such units can need 3 more bytes. The
    // payload is moved up by the growth, which keeps the output written from the front behind the
    // input still to be read.
    block = block_Realloc(block, static_cast<int64_t>(growth), static_cast<int64_t>(block->size));
    if (block == nullptr) return nullptr;
  }
  block->size = H264_WriteLengthPrefixed(block->data + growth, sample.units, sample.keep, block->data);
  return block;
}

SampleBlock* ReshapeH264(MP4TrackDescription* desc, SampleBlock* block) {
  if (H264_BeginsWithStartCode(block->data, block->size)) return AnnexBToLengths(desc, block);
  DropFront(block, H264_LeadingSeiBytes(block->data, block->size));
  return block;
}

void MoveVisualHeaders(MP4TrackDescription* desc, SampleBlock* block) {
  // The first headers found are kept for the whole track, and later ones stay in their samples. A
  // sample without headers leaves extra empty, so the next one is examined again.
  if (!desc->extra.empty()) return;
  const size_t length = Mp4v_LeadingHeaderLength(block->data, block->size);
  desc->extra.assign(block->data, block->data + length);
  DropFront(block, length);
}

}  // namespace

// Parameter sets go to the track; those the track's decoder configuration
// carries, SEI, delimiters and empty units leave the sample.
void MP4Writer_PlanAnnexB(MP4TrackDescription* desc, const BYTE* data, size_t size, AnnexBSample* sample) {
  H264_SplitAnnexB(data, size, &sample->units);
  const std::vector<AnnexBUnit>& units = sample->units;
  sample->keep.assign(units.size(), false);
  sample->size = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const int type = H264_UnitType(data, units[i]);
    // This call can change the track description, so it runs for every unit, before the tests that
    // decide what the sample keeps.
    const bool carried = MP4Track_TakeParameterSet(desc, data + units[i].offset, units[i].size, type);
    const bool keep = units[i].size > 0 && !carried && type != kNalSei && type != kNalAccessUnitDelimiter;
    sample->keep[i] = keep;
    // Each kept unit counts with its 4-byte length: a dropped 2-byte delimiter and a kept
    // 1000-byte slice give 1004.
    if (keep) sample->size += 4 + units[i].size;
  }
}

SampleBlock* MP4Writer_ReshapePayload(MP4Track* track, SampleBlock* block) {
  MP4TrackDescription* desc = &track->desc;
  const bool annexB = desc->fourcc == MP4_FOURCC('h', '2', '6', '4') && H264_BeginsWithStartCode(block->data, block->size);
  // Annex B is copied once, as it is rewritten; anything else is copied as it is.
  if (!annexB) block = block_Own(block);
  if (block == nullptr) return nullptr;
  switch (desc->fourcc) {
    case MP4_FOURCC('h', '2', '6', '4'): return ReshapeH264(desc, block);
    case MP4_FOURCC('m', 'p', '4', 'v'): MoveVisualHeaders(desc, block); break;
    case MP4_FOURCC('s', 'a', 'm', 'r'): DropFront(block, Samr_FileHeaderLength(block->data, block->size)); break;
    case MP4_FOURCC('m', 'p', '4', 'a'): DropFront(block, Mp4a_AdtsHeaderLength(block->data, block->size)); break;
    default: break;
  }
  return block;
}

SampleBlock* MP4Writer_WrapImx(SampleBlock* block, int32_t bitrate) {
  const ImxWrapPlan plan = Imx_PlanWrap(block->data, block->size, MP4Writer_ImxFrameSize(bitrate));
  orvaDbgLog(TRACE, 7, L"MXF wrapping for IMX video: %d - %d %d - %d %d", static_cast<int>(plan.total),
             plan.hasHeader ? 1 : 0,
             static_cast<int>(plan.hasHeader ? kImxKlvHeaderSize + plan.dataLength : plan.dataLength), 1,
             static_cast<int>(plan.fillSize));
  const size_t prefix = plan.hasHeader ? kImxKlvHeaderSize : 0;
  // The block becomes plan.total bytes long, with the old payload behind the prefix and the fill's
  // room at the end. The plan has to be made before this, from the unwrapped frame.
  block = block_Realloc(block, static_cast<int64_t>(prefix), static_cast<int64_t>(plan.total - prefix));
  if (block == nullptr) return nullptr;
  Imx_WriteWrapped(block->data, plan);
  return block;
}
