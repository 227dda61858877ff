// Preview frames and snapshots: the latest preview frame from the sample
// grabber's frame store, or (without a grabber) the video renderer's last
// frame; its JPEG saved to a file or handed out as Base64 text.
//
// Threads: the host's thread. The frame store and the renderer's control
// are copied under m_graphPointersLock and used outside it; the store guards
// its own buffer.
#include <cstring>
#include <fstream>

#include "com/taskmem.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/pipeline/windowless_control.h"
#include "engine/util/base64_text.h"
#include "engine/util/jpeg_image.h"
#include "winbase/text.h"

namespace engine {
namespace {

// How long a snapshot waits for a fresh frame from the grabber.
constexpr unsigned kFrameWait = 1000;

struct PreviewImage {
  std::vector<BYTE> pixels;  // bottom-up DIB rows
  int width = 0;
  int height = 0;
  int bitCount = 0;
};

// A fresh frame: one that waited in the store is let go first.
HRESULT TakeGrabbedFrame(SampleGrabberCallback* frames, PreviewImage& image) {
  image.pixels.resize(static_cast<std::size_t>(frames->FrameSize()));
  frames->GetFrame(image.pixels.data(), frames->FrameSize(), 0);
  if (frames->GetFrame(image.pixels.data(), frames->FrameSize(), kFrameWait) != 0) return VFW_E_TIMEOUT;
  image.width = frames->Width();
  image.height = frames->Height();
  image.bitCount = frames->BitCount();
  return S_OK;
}

template <class Control>
HRESULT TakeRendererFrame(Control* control, PreviewImage& image) {
  BYTE* dib = nullptr;
  const HRESULT hr = control->GetCurrentImage(&dib);
  if (FAILED(hr) || !dib) return FAILED(hr) ? hr : E_FAIL;
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib, sizeof header);
  image.width = header.biWidth;
  image.height = header.biHeight;
  image.bitCount = header.biBitCount;
  const BYTE* pixels = dib + header.biSize;
  image.pixels.assign(pixels, pixels + header.biSizeImage);
  CoTaskMemFree(dib);
  return S_OK;
}

// The JPEG of the latest preview frame; empty when there is no frame or it
// cannot be encoded (never a picture of a buffer that was not filled). The
// frame's rows are 24 or 32 bits a pixel, told apart by the frame's size.
std::vector<std::uint8_t> SnapshotJpeg(CGraphBuilder& engine) {
  std::vector<BYTE> frame;
  int width = 0, height = 0;
  if (FAILED(engine.GetPreviewFrame(frame, width, height)) || width <= 0 || height <= 0) return {};
  for (int bitCount : {24, 32}) {
    if (frame.size() == static_cast<std::size_t>(DibStride(width, bitCount)) * height) {
      return EncodeJpeg(frame, width, height, bitCount);
    }
  }
  orvaDbgLog(TRACE, 1, L"Snapshot: a frame of %zu bytes is no 24- or 32-bit picture of %d x %d", frame.size(), width,
             height);
  return {};
}

}  // namespace

HRESULT CGraphBuilder::GetPreviewFrame(std::vector<BYTE>& frame, int& width, int& height) {
  CComPtr<SampleGrabberCallback> frames;
  {
    std::lock_guard guard(m_graphPointersLock);
    frames = m_graph.m_sampleGrabberCallback;
  }
  PreviewImage image;
  const HRESULT hr = frames ? TakeGrabbedFrame(frames, image)
                            : CallWindowless(m_graphPointersLock, m_graph,
                                             [&](auto* control) { return TakeRendererFrame(control, image); });
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  frame = std::move(image.pixels);
  width = image.width;
  height = image.height;
  return S_OK;
}

HRESULT CGraphBuilder::SaveSnapshot(const std::wstring& file) {
  const std::vector<std::uint8_t> jpeg = SnapshotJpeg(*this);
  if (jpeg.empty()) return E_FAIL;
  std::ofstream out(winbase::ToNarrow(file), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  out.close();
  if (!out) {
    LogErrorW(0, L"SaveSnapshot: can't write %s", file.c_str());
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CGraphBuilder::GetSnapshotBase64(std::wstring& base64) {
  base64.clear();
  const std::vector<std::uint8_t> jpeg = SnapshotJpeg(*this);
  if (jpeg.empty()) return E_FAIL;
  base64 = winbase::ToWide(Base64Encode(jpeg));
  return S_OK;
}

}  // namespace engine
