/*
 * Keeps the newest video frame in memory and gives an RGB version to a window or to a caller who
 * asks for it. CheckType screens a type, OnFormat records the format and sets up the converter,
 * and Render then stores the bytes of each frame, so OnFormat has to come before Render.
 * ShowLastFrame and GetCurrentImage both go through ConvertLastFrame, which converts a stored
 * frame at most once. The class id given at creation decides which version's interfaces the object
 * answers.
 */
#include "dshow/filters/video_renderer.h"

#include <cstring>
#include <new>

#include "com/taskmem.h"
#include "strmbase/uuids.h"
#include "winbase/window.h"

CUnknown* CVideoMixingRenderer::CreateInstance7(IUnknown* outer, HRESULT* result) {
  auto* renderer = new (std::nothrow) CVideoMixingRenderer(outer, CLSID_VideoMixingRenderer);
  // With nothrow new, a failed allocation comes back as a null object and an error in *result, not
  // as an exception across the COM boundary.
  if (!renderer) *result = E_OUTOFMEMORY;
  return renderer;
}

CUnknown* CVideoMixingRenderer::CreateInstance9(IUnknown* outer, HRESULT* result) {
  auto* renderer = new (std::nothrow) CVideoMixingRenderer(outer, CLSID_VideoMixingRenderer9);
  if (!renderer) *result = E_OUTOFMEMORY;
  return renderer;
}

CVideoMixingRenderer::CVideoMixingRenderer(IUnknown* outer, REFCLSID clsid)
    : CRendererBase(L"Video Mixing Renderer", outer, clsid, L"VMR Input0") {}

HRESULT CVideoMixingRenderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  const bool nine = m_clsid == CLSID_VideoMixingRenderer9;
  if (!nine && iid == IID_IVMRFilterConfig) return GetInterface(static_cast<IVMRFilterConfig*>(this), object);
  if (!nine && iid == IID_IVMRWindowlessControl) {
    return GetInterface(static_cast<IVMRWindowlessControl*>(this), object);
  }
  if (nine && iid == IID_IVMRFilterConfig9) return GetInterface(static_cast<IVMRFilterConfig9*>(this), object);
  if (nine && iid == IID_IVMRWindowlessControl9) {
    return GetInterface(static_cast<IVMRWindowlessControl9*>(this), object);
  }
  return CRendererBase::NonDelegatingQueryInterface(iid, object);
}

HRESULT CVideoMixingRenderer::SetRenderingMode(DWORD mode) {
  if (mode != VMRMode_Windowed && mode != VMRMode_Windowless && mode != VMRMode_Renderless) return E_INVALIDARG;
  // The mode is fixed once the input is connected; a caller has to choose it before building the
  // graph.
  if (input_->IsConnected()) return VFW_E_WRONG_STATE;
  std::lock_guard guard(frameLock_);
  mode_ = mode;
  return S_OK;
}

HRESULT CVideoMixingRenderer::GetRenderingMode(DWORD* mode) {
  if (!mode) return E_POINTER;
  std::lock_guard guard(frameLock_);
  *mode = mode_;
  return S_OK;
}

HRESULT CVideoMixingRenderer::GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight) {
  if (!width || !height) return E_POINTER;
  std::lock_guard guard(frameLock_);
  *width = format_.width;
  *height = format_.height;
  // The aspect ratio is the frame size itself, not reduced: a 1920x1080 format reports 1920 and
  // 1080, not 16 and 9. Either aspect pointer may be null.
  if (aspectWidth) *aspectWidth = format_.width;
  if (aspectHeight) *aspectHeight = format_.height;
  return S_OK;
}

HRESULT CVideoMixingRenderer::SetVideoPosition(const RECT* source, const RECT* destination) {
  if (!source && !destination) return E_POINTER;
  std::lock_guard guard(frameLock_);
  // A null rectangle leaves the stored one as it was, so a caller can move only the destination.
  if (source) source_ = *source;
  if (destination) destination_ = *destination;
  return S_OK;
}

HRESULT CVideoMixingRenderer::GetVideoPosition(RECT* source, RECT* destination) {
  if (!source && !destination) return E_POINTER;
  std::lock_guard guard(frameLock_);
  if (source) *source = source_;
  if (destination) *destination = destination_;
  return S_OK;
}

HRESULT CVideoMixingRenderer::SetAspectRatioMode(DWORD mode) {
  if (mode != VMR_ARMODE_NONE && mode != VMR_ARMODE_LETTER_BOX) return E_INVALIDARG;
  std::lock_guard guard(frameLock_);
  aspectMode_ = mode;
  return S_OK;
}

HRESULT CVideoMixingRenderer::GetAspectRatioMode(DWORD* mode) {
  if (!mode) return E_POINTER;
  std::lock_guard guard(frameLock_);
  *mode = aspectMode_;
  return S_OK;
}

HRESULT CVideoMixingRenderer::SetVideoClippingWindow(HWND window) {
  // A null handle fails here too, so this call can replace the clipping window but not clear it.
  if (!IsWindow(window)) return E_INVALIDARG;
  {
    std::lock_guard guard(frameLock_);
    window_ = window;
  }
  // Called after the block above has let go of frameLock_: ShowLastFrame takes it again, and a
  // std::mutex locked twice by one thread would deadlock.
  ShowLastFrame();
  return S_OK;
}

HRESULT CVideoMixingRenderer::RepaintVideo(HWND, void*) {
  // Both arguments are ignored; the frame goes to the window set by SetVideoClippingWindow, and
  // without one the call still succeeds.
  ShowLastFrame();
  return S_OK;
}

HRESULT CVideoMixingRenderer::DisplayModeChanged() { return S_OK; }

HRESULT CVideoMixingRenderer::GetCurrentImage(BYTE** image) {
  if (!image) return E_POINTER;
  *image = nullptr;
  std::lock_guard guard(frameLock_);
  if (!ConvertLastFrame()) return E_UNEXPECTED;
  const size_t rowBytes = static_cast<size_t>(format_.width) * 4;
  *image = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(BITMAPINFOHEADER) + lastFrame_.size()));
  if (!*image) return E_OUTOFMEMORY;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = format_.width;
  header.biHeight = format_.height;  // bottom-up
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(lastFrame_.size());
  std::memcpy(*image, &header, sizeof(header));
  BYTE* pixels = *image + sizeof(header);
  for (int y = 0; y < format_.height; ++y) {
    // A positive biHeight means the bottom row comes first, while lastFrame_ is top-down, so rows
    // are copied in reverse: at height 480, row 0 lands in row 479.
    std::memcpy(pixels + rowBytes * (format_.height - 1 - y), lastFrame_.data() + rowBytes * y, rowBytes);
  }
  return S_OK;
}

HRESULT CVideoMixingRenderer::CheckType(const CMediaType& type) {
  if (type.majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  const auto format = video::FrameFormatOf(type);
  return format && video::CanConvert(format->subtype, MEDIASUBTYPE_RGB32) && format->width > 0 ? S_OK
                                                                                               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoMixingRenderer::OnFormat(const CMediaType& type) {
  const auto format = video::FrameFormatOf(type);
  if (!format) return VFW_E_TYPE_NOT_ACCEPTED;
  std::lock_guard guard(frameLock_);
  format_ = *format;
  // The stored bytes are in the old format, which the converter set up below would misread.
  // Emptying them makes ConvertLastFrame answer false until a new frame arrives.
  lastSample_.clear();
  lastFrameConverted_ = false;
  const video::FrameFormat rgb{MEDIASUBTYPE_RGB32, format->width, format->height, false, 0};
  // A new format resets the source rectangle to the whole frame, replacing what SetVideoPosition
  // stored; the destination is kept.
  source_ = RECT{0, 0, format->width, format->height};
  return converter_.Setup(*format, rgb) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoMixingRenderer::Render(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  HWND window;
  {
    std::lock_guard guard(frameLock_);
    const LONG bytes = video::ImageSize(format_.subtype, format_.width, format_.height);
    // Checked before the copy, which would otherwise read past the sample's data. The previous
    // frame stays the last one.
    if (sample->GetActualDataLength() < bytes) return S_OK;  // a short frame is skipped
    // The padding leaves room for the converter to read past the image; only `bytes` are copied
    // from the sample.
    lastSample_.resize(static_cast<size_t>(bytes) + video::kConverterReadPadding);
    std::memcpy(lastSample_.data(), data, static_cast<size_t>(bytes));
    lastFrameConverted_ = false;
    window = window_;
  }
  // For a hidden window the frame stays unconverted until something asks for it. The streaming
  // thread gets S_OK either way.
  if (window && IsWindowVisible(window)) ShowLastFrame();
  return S_OK;
}

bool CVideoMixingRenderer::ConvertLastFrame() {
  // An empty lastSample_ is the sign that no frame has come since the format was set.
  if (lastSample_.empty()) return false;
  if (!lastFrameConverted_) {
    lastFrame_.resize(static_cast<size_t>(format_.width) * format_.height * 4);
    converter_.Convert(lastSample_.data(), lastFrame_.data());
    lastFrameConverted_ = true;
  }
  return true;
}

void CVideoMixingRenderer::ShowLastFrame() {
  winbase::WindowFrame frame;
  HWND window;
  {
    std::lock_guard guard(frameLock_);
    window = window_;
    if (!window || !ConvertLastFrame()) return;
    frame = winbase::WindowFrame{format_.width, format_.height, lastFrame_};
  }
  // Made outside the lock, so a slow window call does not hold up Render or the application's
  // calls.
  winbase::SetWindowFrame(window, std::move(frame));
}
