// The property frame: a modal dialog holding the property pages of a set of
// objects, one shown at a time (a button per page selects it), with OK,
// Cancel and Apply. Pages are made by class id (a page that cannot be made
// is logged and left out), get a page site, the objects, then are activated
// as children of the frame. A page that reports PROPPAGESTATUS_DIRTY enables
// Apply; OK and Apply apply every dirty page. Closing deactivates every page
// and takes the objects and the site away again.
//
// Threads: the frame runs on the UI thread; a call from another thread is
// run there while the caller waits (ui_thread.h).
#pragma once

#include "ui/ole_interfaces.h"

inline constexpr int kFrameApplyId = 0x3021;
inline constexpr int kFrameFirstTabId = 0x3100;

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pages, LCID locale, DWORD reserved, void* reserved2);

namespace ui {

// What a headless frame does once its pages are active when no modal script
// of the headless front end runs: apply (OK) or not (Cancel). OK by default.
void SetHeadlessFrameApplies(bool applies);

}  // namespace ui
