/*
 * Builds the stored form of one IMX frame in two steps. Imx_PlanWrap measures the frame without
 * changing it and settles every size. The caller then provides plan.total bytes with the kept
 * bytes already behind the first header, and Imx_WriteWrapped puts headers and zeros around them.
 * The plan is all the two steps share, so it fits only the frame it was made from.
 */
#include "core/plugins/isowriter/box/mp4_imx.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kPictureElementKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                            0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00};
constexpr uint8_t kFillItemKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                                      0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
constexpr size_t kFillAlignment = 512;
constexpr size_t kSmallestFill = 21;  // a fill item needs its header and at least one byte

void WriteKlvHeader(uint8_t* out, const uint8_t (&key)[16], size_t length) {
  std::memcpy(out, key, 16);
  out[16] = 0x83;
  out[17] = static_cast<uint8_t>(length >> 16);
  out[18] = static_cast<uint8_t>(length >> 8);
  out[19] = static_cast<uint8_t>(length);
}

// Where the frame's content ends: before its trailing zeros, and before a fill
// item that starts 16 to 31 bytes before that point.
size_t ContentLength(const uint8_t* data, size_t size) {
  size_t length = size;
  while (length > 0 && data[length - 1] == 0) --length;
  // An old fill item with a zero body has shrunk to its key, 0x83 and its length without trailing
  // zeros: a length of 0x000200 leaves 83 00 02, so the key is found at back = 19.
  for (size_t back = 16; back <= 31 && back <= length; ++back) {
    if (std::memcmp(data + length - back, kFillItemKey, 16) == 0) return length - back;
  }
  return length;
}

}  // namespace

uint32_t MP4Writer_ImxFrameSize(int32_t bitrate) {
  if (bitrate == 0 || bitrate > 45000000) return 250368;
  if (bitrate > 0 && bitrate <= 35000000) return 150528;
  return 200192;
}

bool Imx_IsWrapped(const uint8_t* data, size_t size) {
  return size >= sizeof(kPictureElementKey) && std::memcmp(data, kPictureElementKey, sizeof(kPictureElementKey)) == 0;
}

ImxWrapPlan Imx_PlanWrap(const uint8_t* data, size_t size, uint32_t frameSize) {
  ImxWrapPlan plan{};
  plan.dataLength = ContentLength(data, size);
  size_t removed = size - plan.dataLength;
  // A length of 1001 needs 3 pad bytes; with two cut zeros taken back it becomes 1003 and needs 1.
  plan.pad = (4 - plan.dataLength % 4) % 4;
  // Up to two bytes of the cut tail come back so that less padding is needed.
  const size_t takenBack = std::min(removed, plan.pad == 3 ? size_t{2} : plan.pad == 0 ? size_t{0} : size_t{1});
  plan.dataLength += takenBack;
  plan.pad -= takenBack;
  removed -= takenBack;

  plan.hasHeader = plan.dataLength > 0;
  const size_t itemEnd = plan.hasHeader ? size + kImxKlvHeaderSize + plan.pad : size;
  // Ranges from 1 to 512, never 0: an end that is already aligned gets a whole further block.
  const size_t toAlignment = kFillAlignment - itemEnd % kFillAlignment;
  const size_t toFrameSize = frameSize > itemEnd ? frameSize - itemEnd : 0;
  const size_t fill = std::max(toAlignment, toFrameSize);
  // For 1000 bytes without trailing zeros and a frame size of 150528, itemEnd is 1020 and fill
  // 149508, so total is 150528.
  plan.total = itemEnd + fill;
  plan.fillSize = fill + removed;
  if (plan.fillSize < kSmallestFill) {
    plan.fillSize += kFillAlignment;
    plan.total += kFillAlignment;
  }
  return plan;
}

void Imx_WriteWrapped(uint8_t* out, const ImxWrapPlan& plan) {
  uint8_t* fill = out;
  if (plan.hasHeader) {
    WriteKlvHeader(out, kPictureElementKey, plan.dataLength + plan.pad);
    fill = out + kImxKlvHeaderSize + plan.dataLength;
    std::memset(fill, 0, plan.pad);
    fill += plan.pad;
  }
  WriteKlvHeader(fill, kFillItemKey, plan.fillSize - kImxKlvHeaderSize);
  std::memset(fill + kImxKlvHeaderSize, 0, plan.fillSize - kImxKlvHeaderSize);
}

uint32_t Imx_VisibleHeight(uint32_t height) {
  if (height == 608) return 576;
  if (height == 512) return 486;
  return height;
}
