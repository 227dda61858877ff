// CResizeFilterProps: the resizer's page: the placement mode, the input
// size, the output size and the crop origin with nudge buttons that move it
// at once. Apply sets the size and mode and the origin.
//
// Threads: the property frame's (the UI thread) only.
#pragma once

#include "com/comptr.h"
#include "core/plugins/processing/framescale/framescale_interfaces.h"
#include "strmbase/page_support.h"

enum ResizePageControl {
  kResizeFirstMode = 1001,  // 1001 to 1004: modes 0 to 3
  kResizeInputSize = 1005,
  kResizeWidth = 1006,
  kResizeHeight = 1007,
  kResizeOriginLeft = 1008,
  kResizeOriginTop = 1009,
  kResizeNudgeUp = 1010,
  kResizeNudgeDown = 1011,
  kResizeNudgeLeft = 1012,
  kResizeNudgeRight = 1013,
  kResizeRegion = 1014,
  kResizeKeepAspect = 1015,
};
inline constexpr int kResizeModes = 4;

class CResizeFilterProps final : public CBasePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  explicit CResizeFilterProps(IUnknown* outer);
  void ShowOrigin();
  void ShowMode();
  void Command(int id, WORD code);

  CComPtr<IOrvaVideoResize2> m_resize;
  bool m_tracking = false;  // off while the page fills its controls
  int m_width = 0;
  int m_height = 0;
  int m_mode = 0;
  int m_left = 0;
  int m_top = 0;
};
