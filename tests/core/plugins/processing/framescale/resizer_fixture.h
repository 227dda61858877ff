// What the video resizer's tests share: framescale2.so loaded by file name,
// registered and created by CLSID; a graph of a push source, the resizer
// and a probe renderer; frames whose pixel values encode their column and
// row, so a picture placed one pixel off shows; and views of the planes of
// a frame as the resizer lays them out.
#pragma once

#include <functional>
#include <vector>

#include "core/plugins/processing/framescale/framescale_interfaces.h"
#include "transform_graph.h"
#include "video_frames.h"

namespace framescaletest {

using processingtest::FrameBytes;
using processingtest::FrameType;
using processingtest::Held;
using processingtest::ReceivedSample;

CComPtr<IBaseFilter> CreateResizer();

// Push source (the input type) -> resizer (a new one from the module unless
// given) -> probe renderer.
class ResizerGraph : public processingtest::TransformGraph {
 public:
  explicit ResizerGraph(const CMediaType& input, IBaseFilter* resizer = nullptr);
  CComQIPtr<IOrvaVideoResize2> Control() const { return CComQIPtr<IOrvaVideoResize2>(filter.p); }
};

// The value of a channel at picture column x and row y (0 luma, 1 U, 2 V;
// RGB: 0 blue, 1 green, 2 red). Luma stays within 16..235 and never
// repeats within 13 pixels of a row or column; U and V lie in ranges of
// their own, apart from 0x7F and 0x80.
using Pattern = std::function<BYTE(int channel, int x, int y)>;
BYTE CodedValue(int channel, int x, int y);

// A frame of the subtype filled from the pattern: planar (YV12 with its
// V plane first), packed 4:2:2 in the subtype's byte order, or RGB24
// bottom-up (picture row y in memory row height - 1 - y).
std::vector<BYTE> PatternFrame(const GUID& subtype, int width, int height, const Pattern& pattern = CodedValue);

// One channel of a frame read back by picture position.
class FrameView {
 public:
  FrameView(const std::vector<BYTE>& frame, const GUID& subtype, int width, int height);
  // Channel 0 luma (or blue), 1 U (green), 2 V (red); chroma positions in
  // chroma pixels of planar frames, luma pixels of packed ones.
  BYTE At(int channel, int x, int y) const;
  int Width(int channel) const;
  int Height(int channel) const;

 private:
  const std::vector<BYTE>& frame_;
  GUID subtype_;
  int width_;
  int height_;
};

}  // namespace framescaletest
