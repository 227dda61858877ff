// What the text overlay's tests share: the tests' own fonts, RGB32 frames
// and their types, textstamp.so loaded by file name, registered and created
// by CLSID, and a graph of a push source, the overlay and a probe renderer
// into which the test pushes frames one at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/plugins/processing/textstamp/textstamp_interfaces.h"
#include "graph_harness.h"
#include "probe_renderer.h"
#include "push_source.h"

namespace textstamptest {

// Points fontconfig at the tests' own font file (fonts.conf beside the
// tests); runs before anything lays out text in the process.
void UseTestFonts();

// A font of that face and character height in pixels.
LOGFONTW Font(const wchar_t* face, LONG pixels);

// An RGB32 frame type: FORMAT_VideoInfo, biHeight as given (negative: top-down).
CMediaType Rgb32Type(LONG width, LONG height);
CMediaType OtherType(const GUID& subtype, WORD bitCount, LONG width, LONG height);

// A frame of 4-byte pixels, every one `pixel` (blue in the low byte).
std::vector<BYTE> FilledFrame(int width, int height, DWORD pixel);
DWORD PixelAt(const std::vector<BYTE>& frame, int width, int column, int row);

CComPtr<IBaseFilter> CreateOverlay();

// Push source -> overlay -> probe renderer taking any video type, running.
class OverlayGraph {
 public:
  OverlayGraph(LONG width, LONG height);
  ~OverlayGraph();

  HRESULT InputResult() const { return inputResult_; }
  HRESULT OutputResult() const { return outputResult_; }
  // Runs the graph when it is not running, pushes one frame and answers the
  // frame the probe received (empty when none arrived).
  std::vector<BYTE> Push(const std::vector<BYTE>& frame);
  // A frame of the graph's size filled with `pixel`, pushed.
  std::vector<BYTE> PushFilled(DWORD pixel);

  IOrvaTextOverlay* operator->() const { return overlay_; }
  IOrvaTextOverlay* Overlay() const { return overlay_; }
  processingtest::ProbeRenderer& Probe() { return *probe_->object; }
  processingtest::PushSource& Source() { return *source_->object; }

  const int width;
  const int height;  // |biHeight|

 private:
  CComPtr<IBaseFilter> filter_;
  CComQIPtr<IOrvaTextOverlay> overlay_;
  CComPtr<IGraphBuilder> graph_;
  std::unique_ptr<processingtest::Held<processingtest::PushSource>> source_;
  std::unique_ptr<processingtest::Held<processingtest::ProbeRenderer>> probe_;
  HRESULT inputResult_ = E_FAIL;
  HRESULT outputResult_ = E_FAIL;
  bool running_ = false;
  REFERENCE_TIME next_ = 0;
};

}  // namespace textstamptest
