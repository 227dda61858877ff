// CResizeFilter: a copying transform on uncompressed video that scales,
// crops or letterboxes the input picture into an output of a configured
// size (FrameScaler does the pixels), with a capture region for cropping,
// optional deinterlacing and conversions between the planar 4:2:0 orders.
// A host steers it through IOrvaVideoResize2 and its smaller relatives; a
// new size on a connected output is offered downstream and, while the graph
// runs, taken on by the next frame.
//
// Threads: the upstream streaming thread runs Transform under the receive
// lock; the graph's control thread connects and changes state under the
// filter lock (then the receive lock, as the base classes do); host threads
// call the interfaces. The settings record and the input's size and aspect
// are guarded by settingsLock_, taken last and never while calling out;
// each frame reads the settings once. The frame scaler (its geometry and
// work buffers) and the output-type announcement belong to the receive lock.
#pragma once

#include <mutex>

#include "core/plugins/processing/framescale/frame_scaler.h"
#include "core/plugins/processing/framescale/framescale_interfaces.h"
#include "core/plugins/processing/framescale/resize_settings.h"
#include "strmbase/transform.h"
#include "writer/interfaces.h"

class CResizeFilter : public CTransformFilter,
                      public IOrvaVideoResize2,
                      public IResizer2,
                      public IDeinterlacing,
                      public IResize,
                      public ISpecifyPropertyPages,
                      public ICodecProp {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  explicit CResizeFilter(IUnknown* outer);
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // 0 the input "Input", 1 the output "Output", made on first use.
  CBasePin* GetPin(int n) override;

  // IOrvaVideoResize2 (also IResizer2 and IDeinterlacing)
  HRESULT GetSize(int* width, int* height, int* mode) override;
  HRESULT GetInputSize(int* width, int* height) override;
  HRESULT SetSize(int width, int height, int mode) override;
  HRESULT SetRegionOrigin(int left, int top) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT SetInterpolation(int interpolation) override;
  HRESULT SetCifAutoCrop(int autoCrop) override;
  HRESULT SetDeinterlaceMode(int mode) override;
  HRESULT GetRegionOrigin(int* left, int* top) override;

  // IResize: the same with the height first.
  HRESULT get_Size(int* height, int* width, LONG* flag) override;
  HRESULT get_InputSize(int* height, int* width) override;
  HRESULT put_Size(int height, int width, LONG flag) override;
  HRESULT get_MediaType(AM_MEDIA_TYPE* type) override;
  HRESULT put_MediaType(const AM_MEDIA_TYPE* type) override;

  // ISpecifyPropertyPages: CResizeFilterProps.
  HRESULT GetPages(CAUUID* pages) override;

  // ICodecProp: no properties.
  HRESULT SetProp(REFGUID property, void* value) override;
  HRESULT GetProp(REFGUID property, void* value) override;

  // CTransformFilter
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

 private:
  framescale::ResizeSettings Settings();
  // The output type of that position for the input connection and the
  // stored size; E_INVALIDARG (logged) for a size the filter does not offer.
  HRESULT Propose(int position, CMediaType* type);
  // SetSize on a connected output: the new type through the graph, else
  // straight to the downstream pin; a refusal keeps the old connection.
  HRESULT OfferNewSize();
  void RestoreConnectionSize();
  // A type carried by the output sample becomes the output's; false when
  // it cannot be.
  bool TakeOutputSampleType(IMediaSample* out);

  std::mutex settingsLock_;
  framescale::ResizeSettings settings_;
  int inputWidth_ = -1;
  int inputHeight_ = -1;
  DWORD aspectX_ = 1;
  DWORD aspectY_ = 1;
  bool inputHasAspect_ = false;
  GUID inputSubtype_ = GUID_NULL;
  GUID outputSubtype_ = GUID_NULL;

  framescale::FrameScaler scaler_;
  bool announceOutputType_ = false;  // the next output sample carries the output's type
};
