// CColourConverter: a copying transform that converts uncompressed video
// between planar 4:2:0, packed 4:2:2 and 24- and 32-bit RGB without scaling
// (colour_conversions.h). A host restricts each side to one subtype through
// IOrvaColorConverter; the output is at least as wide as the input (a wider
// one is a padded stride) and exactly as high.
//
// Threads: the upstream streaming thread runs Transform under the receive
// lock; the graph's control thread connects and changes state under the
// filter lock; any thread sets and reads the restrictions, which the
// restriction lock guards (taken alone, never while waiting for another).
// The image context belongs to Transform.
#pragma once

#include <mutex>

#include "core/plugins/processing/pixconvert/pixconvert_interfaces.h"
#include "mediakit/image_context.h"
#include "strmbase/transform.h"

class CColourConverter : public CTransformFilter, public IOrvaColorConverter {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  explicit CColourConverter(IUnknown* outer);
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // 0 the input "Input", 1 the output "Output", made on first use.
  CBasePin* GetPin(int n) override;

  // IOrvaColorConverter
  HRESULT GetOutputSubtype(GUID* subtype) override;
  HRESULT GetInputSubtype(GUID* subtype) override;
  HRESULT SetOutputSubtype(GUID subtype) override;
  HRESULT SetInputSubtype(GUID subtype) override;

  // CTransformFilter
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

 private:
  // The checks of one side: video, the side's restriction, a format block of
  // at least 88 bytes, a subtype of the side, and a size its frames can have.
  HRESULT CheckSide(const CMediaType* type, bool output);
  HRESULT SubtypeOf(CBasePin* pin, GUID* subtype);
  // Types attached to the samples become the pins' types.
  void TakeSampleTypes(IMediaSample* in, IMediaSample* out);

  std::mutex restrictionLock_;
  GUID outputRestriction_ = GUID_NULL;
  GUID inputRestriction_ = GUID_NULL;
  mediakit::ImageContext images_;
};
