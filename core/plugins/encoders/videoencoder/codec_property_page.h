// CBaseCodecPropertyPage: a video encoder's page built from the encoder's
// setting rows (IOrvaPageProps): per row a label and an edit box, a
// drop-down list or a check box. Every change goes into the encoder's
// pending settings at once; Apply makes them the active ones; leaving the
// page without Apply reverts them.
//
// Threads: the property frame's (the UI thread) only.
#pragma once

#include "com/comptr.h"
#include "core/plugins/encoders/videoencoder/codec_options.h"
#include "strmbase/cprop.h"
#include "ui/fonts.h"

inline constexpr CLSID CLSID_CodecPropertyPage = com::GuidLiteral("{8A84396A-277A-4835-9EB5-719863194DC9}");
// A row's label has the id 1000 + the row's index; its control the index itself.
inline constexpr int kCodecPageLabelBase = 1000;
inline constexpr int kCodecPageMaxRows = 128;

class CBaseCodecPropertyPage : public CBasePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  ~CBaseCodecPropertyPage() override;

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;
  // Shows every row's value again; the last GetPropertyInfo answer (E_FAIL when not connected).
  virtual HRESULT RefreshControls();

 protected:
  explicit CBaseCodecPropertyPage(IUnknown* outer);

 private:
  void BuildRow(int index, const CodecPropertyInfo& row, int width, int y);
  // A change of the row's control by the user: true when the row exists.
  bool ControlChanged(int index, WORD code);

  CComPtr<IOrvaPageProps> m_pageProps;
  HFONT m_font = nullptr;
};
