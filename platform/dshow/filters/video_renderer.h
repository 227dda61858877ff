// The video mixing renderers 7 and 9 (CLSID_VideoMixingRenderer and
// CLSID_VideoMixingRenderer9), which the system uses windowless only
// (IVMRFilterConfig(9), IVMRWindowlessControl(9)). Each frame is kept as the
// last frame (GetCurrentImage) and, converted to 32-bit RGB, handed to the
// clipping window's surface, which keeps it too. A window that is not visible
// is not painted: it gets the last frame when it is repainted (RepaintVideo)
// or set as the clipping window. Frames are converted only when shown or
// asked for, so a headless run (no window, or a hidden one) converts none;
// nothing fails for want of a screen.
//
// Threads and locks: the application sets up the renderer from its threads;
// the upstream streaming thread renders. One frame lock guards the last frame,
// the converter and the window settings.
#pragma once

#include <mutex>
#include <vector>

#include "dshow/filters/renderer_base.h"
#include "strmbase/render_interfaces.h"
#include "video/frame_converter.h"

class CVideoMixingRenderer final : public CRendererBase,
                                   public IVMRFilterConfig,
                                   public IVMRFilterConfig9,
                                   public IVMRWindowlessControl,
                                   public IVMRWindowlessControl9 {
 public:
  static CUnknown* CreateInstance7(IUnknown* outer, HRESULT* result);
  static CUnknown* CreateInstance9(IUnknown* outer, HRESULT* result);
  CVideoMixingRenderer(IUnknown* outer, REFCLSID clsid);
  DECLARE_IUNKNOWN

  // VMR-7 answers the version-7 interfaces, VMR-9 the version-9 ones.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT SetRenderingMode(DWORD mode) override;
  HRESULT GetRenderingMode(DWORD* mode) override;

  HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight) override;
  HRESULT SetVideoPosition(const RECT* source, const RECT* destination) override;
  HRESULT GetVideoPosition(RECT* source, RECT* destination) override;
  HRESULT SetAspectRatioMode(DWORD mode) override;
  HRESULT GetAspectRatioMode(DWORD* mode) override;
  HRESULT SetVideoClippingWindow(HWND window) override;
  // Hands the last frame to the window's surface again.
  HRESULT RepaintVideo(HWND window, void* deviceContext) override;
  HRESULT DisplayModeChanged() override;
  // E_UNEXPECTED before the first frame.
  HRESULT GetCurrentImage(BYTE** image) override;

  HRESULT CheckType(const CMediaType& type) override;
  HRESULT OnFormat(const CMediaType& type) override;
  HRESULT Render(IMediaSample* sample) override;

 private:
  // The last frame in 32-bit RGB, converted now if it is not yet; false
  // before the first frame. Called with the frame lock held.
  bool ConvertLastFrame();
  void ShowLastFrame();

  std::mutex frameLock_;
  DWORD mode_ = VMRMode_Windowed;
  video::FrameFormat format_;
  video::FrameConverter converter_;
  std::vector<BYTE> lastSample_;  // the last frame as it came (and the converter's read padding); empty before it
  std::vector<BYTE> lastFrame_;   // top-down 32-bit RGB of lastSample_ when lastFrameConverted_
  bool lastFrameConverted_ = false;
  HWND window_ = nullptr;
  RECT source_{};
  RECT destination_{};
  DWORD aspectMode_ = VMR_ARMODE_NONE;
};
