// CTextOverlayProperties: the text overlay's page: a text with its font,
// colours, alpha and rectangle, added to the filter as an item with "Add
// Item"; "Clear All Items" removes every item. Applying does nothing: each
// command acts at once.
//
// Threads: the property frame's (the UI thread) only.
#pragma once

#include "com/comptr.h"
#include "core/plugins/processing/textstamp/textstamp_interfaces.h"
#include "strmbase/page_support.h"
#include "ui/fonts.h"

enum TextOverlayPageControl {
  kOverlayAddItem = 1001,
  kOverlayClearItems = 1002,
  kOverlaySelectFont = 1003,
  kOverlayAlpha = 1004,
  kOverlayText = 1005,
  kOverlayBackColour = 1006,
  kOverlayTextColour = 1007,
  kOverlayItemList = 1008,
  kOverlayLeft = 1009,  // to 1012: left, top, right, bottom
  kOverlaySample = 1013,
  kOverlayChangeItem = 1014,
};

class CTextOverlayProperties final : public CInterfacePage<IOrvaTextOverlay, CBasePropertyPage> {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  ~CTextOverlayProperties() override;

  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  explicit CTextOverlayProperties(IUnknown* outer);
  void AddItem();
  // True when a font was chosen.
  bool SelectFont();
  void ShowSampleFont();

  LOGFONTW m_font{};
  HFONT m_sampleFont = nullptr;
  COLORREF m_textColour;
  COLORREF m_backColour;
  int m_alphaPercent = 100;
  RECT m_rect{10, 10, 310, 60};
  std::wstring m_text = L"The text";
};
