// CTextOverlayFilter: an in-place transform on 32-bit RGB video that blends
// an ordered list of overlay items (word-wrapped texts, tickers, images)
// into every frame (overlay_renderer.h). Hosts add and place items through
// IOrvaTextOverlay; rows count from the picture's bottom on bottom-up and
// top-down frames alike.
//
// Threads: the upstream streaming thread runs Transform under the receive
// lock; the graph's control thread connects and changes state under the
// filter lock; any thread calls IOrvaTextOverlay, whose methods hold the
// receive lock for their whole run, so the items (and the image context,
// which only Transform uses) are only ever touched under it. Texts are laid
// out under the text layout's lock, taken inside the receive lock.
#pragma once

#include <deque>
#include <memory>
#include <optional>

#include "core/plugins/processing/textstamp/frame_geometry.h"
#include "core/plugins/processing/textstamp/overlay_item.h"
#include "core/plugins/processing/textstamp/textstamp_interfaces.h"
#include "mediakit/image_context.h"
#include "strmbase/stream_interfaces.h"
#include "strmbase/transip.h"

class CTextOverlayFilter : public CTransInPlaceFilter, public IOrvaTextOverlay, public ISpecifyPropertyPages {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  CTextOverlayFilter(IUnknown* outer, HRESULT* result);
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // 0 the input "Input", 1 the output "Output", made together on first use.
  CBasePin* GetPin(int n) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // IOrvaTextOverlay
  HRESULT AddText(const wchar_t* text, BOOL scrolling, LOGFONTW font, COLORREF textColor, COLORREF backColor,
                  LONG* index) override;
  HRESULT AddImage(const BYTE* pixels, LONG width, LONG height, LONG stride, BOOL usePixelAlpha, LONG* index) override;
  HRESULT ClearItems() override;
  HRESULT GetItemCount(LONG* count) override;
  HRESULT SetItemAlpha(LONG index, double alpha) override;
  HRESULT SetItemScrollSpeed(LONG index, double speed) override;
  HRESULT SetItemSkipColor(LONG index, COLORREF colour) override;
  HRESULT SetItemRect(LONG index, LONG left, LONG top, LONG right, LONG bottom) override;
  HRESULT GetItemRect(LONG index, RECT* rect) override;
  HRESULT MeasureText(LONG index, RECT* rect) override;
  HRESULT GetVideoSize(LONG* width, LONG* height) override;
  HRESULT UpdateImage(LONG index, const BYTE* pixels, LONG width, LONG height, LONG stride) override;

  // Video, RGB32, fixed-size samples and a format block: S_OK; E_POINTER for
  // null, else E_INVALIDARG.
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT Transform(IMediaSample* sample) override;

  // The output pin's answer to a downstream QueryAccept: S_FALSE while the
  // input is unconnected, else the upstream pin's answer for a type that
  // passes the input check.
  HRESULT QueryAcceptOnOutput(const AM_MEDIA_TYPE* type);

 private:
  // Null for an index outside the list.
  textstamp::OverlayItem* ItemAt(LONG index);
  // A type attached to the sample becomes both pins' type when it passes
  // the input check; false for one that does not.
  bool TakeSampleType(IMediaSample* sample);
  std::optional<textstamp::FrameGeometry> ConnectedGeometry();

  std::deque<std::unique_ptr<textstamp::OverlayItem>> items_;
  mediakit::ImageContext images_;
};
