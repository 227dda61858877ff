// The text and image overlay's class ids and its control interface, through
// which a host adds word-wrapped texts, images and tickers and places them.
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "winbase/gdi.h"
#include "winbase/types.h"

inline constexpr CLSID CLSID_OrvaTextOverlay = com::GuidLiteral("{587C4FD0-F83B-4024-9225-BE205887811C}");
inline constexpr CLSID CLSID_OrvaTextOverlayPropertyPage = com::GuidLiteral("{CB67416D-5E14-4EE4-89FA-48555E58374C}");

// Indexes are positions in the item list (0 .. count - 1); a bad index gives
// E_INVALIDARG unless said otherwise. Every method holds the filter's
// receive lock, so no change overlaps the drawing of a frame.
ORVA_INTERFACE(IOrvaTextOverlay, "C9F891DF-DF4A-47C1-862E-F29DE68DAB1A") : public IUnknown {
  // A text item (a ticker reading lines from the file named `text` when
  // scrolling); the registry's "TextColor" and "TextColorBack" replace the
  // colours. Its rect is the text's extent wrapped at 10 pixels.
  virtual HRESULT AddText(const wchar_t* text, BOOL scrolling, LOGFONTW font, COLORREF textColor, COLORREF backColor,
                          LONG* index) = 0;
  // An image item of `height` rows of `stride` bytes (negative: the rows
  // run backwards from `pixels`), kept as the memory block they occupy.
  virtual HRESULT AddImage(const BYTE* pixels, LONG width, LONG height, LONG stride, BOOL usePixelAlpha,
                           LONG* index) = 0;
  virtual HRESULT ClearItems() = 0;
  virtual HRESULT GetItemCount(LONG * count) = 0;
  // 0.0 to 1.0.
  virtual HRESULT SetItemAlpha(LONG index, double alpha) = 0;
  // Ticker pixels per frame; > 0 moves right, <= 0 moves left.
  virtual HRESULT SetItemScrollSpeed(LONG index, double speed) = 0;
  // A colour key (0x00BBGGRR) for a text item; every call switches it on.
  virtual HRESULT SetItemSkipColor(LONG index, COLORREF colour) = 0;
  // Position, wrap width and (for an image) the displayed size; drawn anew
  // at the next frame.
  virtual HRESULT SetItemRect(LONG index, LONG left, LONG top, LONG right, LONG bottom) = 0;
  virtual HRESULT GetItemRect(LONG index, RECT * rect) = 0;
  // A text item's extent wrapped at the rect's width, as (0, 0, width,
  // height); other items leave the rect as it is.
  virtual HRESULT MeasureText(LONG index, RECT * rect) = 0;
  // VFW_E_NOT_CONNECTED unless both pins are connected with a frame size.
  virtual HRESULT GetVideoSize(LONG * width, LONG * height) = 0;
  // New pixels for an image item, shown at its remembered rect; S_OK also
  // when nothing was done (a text item, a bad index or bad pixels).
  virtual HRESULT UpdateImage(LONG index, const BYTE* pixels, LONG width, LONG height, LONG stride) = 0;
};
