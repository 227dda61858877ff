// Hosting a control in a dialog: a template item whose class is a class id
// in braces becomes a slot window (the item's id and place) holding the
// control, created with the dialog: IPersistPropertyBag::InitNew,
// IOleObject::SetClientSite and DoVerb in place (the control makes its window
// a child of the slot), IOleInPlaceObject::SetObjectRects when the slot is
// resized. The slot shows the control window's surface and forwards mouse
// input to it; destroying the slot deactivates and closes the control.
// A control that cannot be created is logged and its slot left empty.
//
// Threads: the dialog's thread creates, resizes and destroys the slot.
#pragma once

#include "com/unknown.h"
#include "ui/dialogs.h"

inline constexpr const wchar_t* kControlSlotClass = L"OrvaControlSlot";

namespace ui {

HWND CreateHostedControl(HWND dialog, const DialogItem& item, const RECT& pixels);
// The control hosted in the dialog's item `id` (not AddRef'd); null when there is none.
IUnknown* HostedControl(HWND dialog, int id);
// The control's own window inside a slot, null before activation.
HWND HostedControlWindow(HWND slot);

}  // namespace ui
