/*
 * Supplies the overlay tests with frames, types and a ready graph. OverlayGraph creates the
 * overlay through CreateOverlay and connects it between a source and a probe; its Push starts the
 * graph on first use, sends a frame and picks the matching output from the probe. Samples are
 * expected to reach the probe before the source's Push returns, as Push does not wait for them.
 */
#include "overlay_fixture.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "module_files.h"

namespace textstamptest {

void UseTestFonts() { setenv("FONTCONFIG_FILE", TEXTSTAMP_TEST_FONTS, 1); }

LOGFONTW Font(const wchar_t* face, LONG pixels) {
  LOGFONTW font{};
  // A negative lfHeight asks for the character height; a positive one would mean the cell height.
  font.lfHeight = -pixels;
  font.lfWeight = FW_NORMAL;
  // Copies at most 31 characters, so the zero from the initialisation above remains as terminator.
  std::wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
  return font;
}

CMediaType OtherType(const GUID& subtype, WORD bitCount, LONG width, LONG height) {
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = 400000;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bitCount;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits take 9 bytes, stored as 12.
  info.bmiHeader.biSizeImage = static_cast<DWORD>((width * bitCount / 8 + 3) / 4 * 4 * std::abs(height));
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  type.SetSampleSize(info.bmiHeader.biSizeImage);
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  return type;
}

CMediaType Rgb32Type(LONG width, LONG height) { return OtherType(MEDIASUBTYPE_RGB32, 32, width, height); }

std::vector<BYTE> FilledFrame(int width, int height, DWORD pixel) {
  std::vector<BYTE> frame(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < frame.size(); i += 4) std::memcpy(&frame[i], &pixel, 4);
  return frame;
}

// Rows count in memory order, so row 0 of a bottom-up frame is the bottom of the picture.
DWORD PixelAt(const std::vector<BYTE>& frame, int width, int column, int row) {
  DWORD pixel = 0;
  std::memcpy(&pixel, &frame[(static_cast<size_t>(row) * width + column) * 4], 4);
  return pixel;
}

CComPtr<IBaseFilter> CreateOverlay() {
  // The font setting must be in place before the module lays out any text.
  UseTestFonts();
  processingtest::RegisterModuleFile("textstamp.so");
  CComPtr<IBaseFilter> filter;
  CoCreateInstance(CLSID_OrvaTextOverlay, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(&filter));
  // Null when the creation failed; callers have to check.
  return filter;
}

// The public height is positive for both orientations, while the type below keeps the sign.
OverlayGraph::OverlayGraph(LONG frameWidth, LONG frameHeight) : width(frameWidth), height(std::abs(frameHeight)) {
  filter_ = CreateOverlay();
  overlay_ = filter_.p;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(&graph_));
  // Both results stay E_FAIL, and source_ and probe_ stay null, so tests check the results before
  // using the graph.
  if (!filter_ || !overlay_ || !graph_) return;
  const CMediaType type = Rgb32Type(frameWidth, frameHeight);
  source_ = std::make_unique<processingtest::Held<processingtest::PushSource>>(
      new processingtest::PushSource(type, static_cast<LONG>(type.GetSampleSize()), 2));
  probe_ = std::make_unique<processingtest::Held<processingtest::ProbeRenderer>>(
      new processingtest::ProbeRenderer(processingtest::AnyOf(MEDIATYPE_Video)));
  graph_->AddFilter(source_->ref, L"Source");
  graph_->AddFilter(filter_, L"Text Overlay");
  graph_->AddFilter(probe_->ref, L"Probe");
  inputResult_ = graph_->ConnectDirect((*source_)->Output(), processingtest::PinAt(filter_, 0), nullptr);
  outputResult_ = graph_->ConnectDirect(processingtest::PinAt(filter_, 1), (*probe_)->Input(), nullptr);
}

OverlayGraph::~OverlayGraph() {
  if (!graph_) return;
  CComQIPtr<IMediaControl> control(graph_.p);
  // The filters must stop before probe_ and source_, which go before graph_, are destroyed.
  if (control) control->Stop();
}

std::vector<BYTE> OverlayGraph::Push(const std::vector<BYTE>& frame) {
  CComQIPtr<IMediaControl> control(graph_.p);
  if (!running_) {
    if (!control || FAILED(control->Run())) return {};
    running_ = true;
  }
  // The count taken before the push tells a new sample from older ones: if it has not grown, the
  // frame was dropped and the result is empty instead of the previous picture.
  const size_t before = Probe().Received().size();
  (*source_)->Push(frame, next_, next_ + 400000);
  // Frames follow each other without gaps, 40 ms each, and time advances even when a push fails.
  next_ += 400000;
  std::vector<processingtest::ReceivedSample> received = Probe().Received();
  if (received.size() <= before) return {};
  // Moves from this function's copy of the records; the probe keeps its own.
  return std::move(received.back().payload);
}

std::vector<BYTE> OverlayGraph::PushFilled(DWORD pixel) { return Push(FilledFrame(width, height, pixel)); }

}  // namespace textstamptest
