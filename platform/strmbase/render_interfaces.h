// Interfaces of the system's renderers and the sample grabber: the video
// mixing renderers' windowless mode (7 and 9), the sample grabber and its
// callback, the audio renderer's volume, and the video window interface the
// system recognises video renderers by. Only what the system calls is declared.
#pragma once

#include "com/dispatch.h"
#include "com/unknown.h"
#include "strmbase/formats.h"
#include "strmbase/mtype.h"
#include "strmbase/stream_interfaces.h"

// A video renderer with a window of its own. The renderers here draw only
// windowless and do not offer it; the system asks for it to recognise them.
ORVA_INTERFACE(IVideoWindow, "56A868B4-0AD4-11CE-B03A-0020AF0BA770") : public IDispatch {};

enum VMRMode { VMRMode_Windowed = 0x1, VMRMode_Windowless = 0x2, VMRMode_Renderless = 0x4 };
enum VMR9Mode { VMR9Mode_Windowed = 0x1, VMR9Mode_Windowless = 0x2, VMR9Mode_Renderless = 0x4 };

inline constexpr DWORD VMR_ARMODE_NONE = 0;
inline constexpr DWORD VMR_ARMODE_LETTER_BOX = 1;

ORVA_INTERFACE(IVMRFilterConfig, "9E5530C5-7034-48B4-BB46-0B8A6EFC8E36") : public IUnknown {
  virtual HRESULT SetRenderingMode(DWORD mode) = 0;
  virtual HRESULT GetRenderingMode(DWORD* mode) = 0;
};

ORVA_INTERFACE(IVMRFilterConfig9, "5A804648-4F66-4867-9C43-4F5C822CF1B8") : public IUnknown {
  virtual HRESULT SetRenderingMode(DWORD mode) = 0;
  virtual HRESULT GetRenderingMode(DWORD* mode) = 0;
};

// The windowless control of both renderers: the same methods for VMR-7 and VMR-9.
#define ORVA_VMR_WINDOWLESS_CONTROL_METHODS                                                  \
  virtual HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight) = 0; \
  virtual HRESULT SetVideoPosition(const RECT* source, const RECT* destination) = 0;         \
  virtual HRESULT GetVideoPosition(RECT* source, RECT* destination) = 0;                     \
  virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;                                        \
  virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;                                       \
  virtual HRESULT SetVideoClippingWindow(HWND window) = 0;                                   \
  virtual HRESULT RepaintVideo(HWND window, void* deviceContext) = 0;                        \
  virtual HRESULT DisplayModeChanged() = 0;                                                  \
  /* The last frame as a packed bottom-up 32-bit DIB (BITMAPINFOHEADER and pixels), */       \
  /* CoTaskMemAlloc'ed. */                                                                   \
  virtual HRESULT GetCurrentImage(BYTE** image) = 0;

ORVA_INTERFACE(IVMRWindowlessControl, "0EB1088C-4DCD-46F0-878F-39DAE86A51B7") : public IUnknown {
  ORVA_VMR_WINDOWLESS_CONTROL_METHODS
};

ORVA_INTERFACE(IVMRWindowlessControl9, "8F537D09-F85E-4414-B23B-502E54C79927") : public IUnknown {
  ORVA_VMR_WINDOWLESS_CONTROL_METHODS
};

ORVA_INTERFACE(ISampleGrabberCB, "0579154A-2B53-4994-B0D0-E773148EFF85") : public IUnknown {
  // Mode 0: each sample itself; `sampleTime` is its start in seconds.
  virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
  // Mode 1: a copy of each sample's data.
  virtual HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) = 0;
};

ORVA_INTERFACE(ISampleGrabber, "6B652FFF-11FE-4FCE-92AD-0266B5D7C78F") : public IUnknown {
  // After one sample the grabber ends the stream.
  virtual HRESULT SetOneShot(BOOL oneShot) = 0;
  // The (partial) type the input accepts.
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
  // Keep a copy of the last sample for GetCurrentBuffer.
  virtual HRESULT SetBufferSamples(BOOL bufferThem) = 0;
  // With a null buffer *size receives the bytes needed.
  virtual HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) = 0;
  // `whichMethod` 0: SampleCB, 1: BufferCB. A null callback removes it.
  virtual HRESULT SetCallback(ISampleGrabberCB* callback, LONG whichMethod) = 0;
};

ORVA_INTERFACE(IBasicAudio, "56A868B3-0AD4-11CE-B03A-0020AF0BA770") : public IDispatch {
  // Hundredths of a decibel, -10000 (silence) to 0 (full volume).
  virtual HRESULT put_Volume(LONG volume) = 0;
  virtual HRESULT get_Volume(LONG* volume) = 0;
  // -10000 (left only) to 10000 (right only).
  virtual HRESULT put_Balance(LONG balance) = 0;
  virtual HRESULT get_Balance(LONG* balance) = 0;
};
