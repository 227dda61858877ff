// CQualityProperties: the video mixer's page: per input (four groups) the
// buttons "^", "v", "<", ">" move the input's rectangle at once through
// IVideoPlacement; "0" changes nothing. Every command marks the page dirty;
// Apply has nothing left to do.
//
// Threads: the property frame's (the UI thread) only.
#pragma once

#include "com/comptr.h"
#include "core/plugins/processing/framemix2/framemix2_interfaces.h"
#include "strmbase/page_support.h"

// The buttons of input i: up, down, left, right and "0".
struct MixerInputButtons {
  int up, down, left, right, zero;
};
inline constexpr MixerInputButtons kMixerInputButtons[4] = {
    {1041, 1042, 1043, 1044, 1049},
    {1045, 1046, 1047, 1048, 1050},
    {1051, 1052, 1053, 1054, 1059},
    {1055, 1056, 1057, 1058, 1060},
};

class CQualityProperties final : public CCommandDirtyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  explicit CQualityProperties(IUnknown* outer);
  void Nudge(int id);

  CComPtr<IVideoPlacement> m_placement;
};
