/*
 * Builds the main dialog's layout as one data object: window style, font and a flat list of
 * controls. The helpers fill in window class and height for a label, button or list, so an entry
 * gives id, text, place, width and style. Controls that appear later are listed without
 * WS_VISIBLE, and the dialog's code shows them by id. An id written as a number here must match
 * the same number in the options panel's id list and in the command handlers.
 */
#include "dialog/main_template.h"

#include "controls/vu_meter.h"
#include "dialog/engine_control.h"

namespace tavoran {
namespace {

constexpr DWORD kVisible = WS_CHILD | WS_VISIBLE;
// Leaves out WS_VISIBLE alone: the control is created with the dialog and can be filled or shown
// by id later.
constexpr DWORD kHidden = WS_CHILD;
constexpr DWORD kButton = kVisible | WS_TABSTOP | BS_PUSHBUTTON;
// WS_TABSTOP can stay on a hidden button, because dialog keyboard navigation passes over invisible
// windows and the button takes its turn once shown.
constexpr DWORD kClipButton = kHidden | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kCheck = kVisible | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kList = kVisible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
// Spelled out in full because the combo box kinds are numbers, not separate flags: CBS_DROPDOWN is
// 2 and CBS_DROPDOWNLIST 3, so kList | CBS_DROPDOWN would still be 3 and leave no field to type
// in.
constexpr DWORD kEditableList = kVisible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN;

ui::DialogItem Label(int id, const wchar_t* text, int x, int y, int cx, DWORD style = kVisible, DWORD exStyle = 0) {
  return {id, WC_STATICW, text, x, y, cx, 10, style, exStyle};
}
// The height is fixed at 14, so the checkboxes, which are 12 high, are written as full entries in
// the table.
ui::DialogItem Button(int id, const wchar_t* text, int x, int y, int cx, DWORD style = kButton) {
  return {id, WC_BUTTONW, text, x, y, cx, 14, style};
}
// For a combo box the height counts the opened list too, so 100 is the room with the list down.
// The closed box is far lower, which lets the panel's rows stand 14 units apart.
ui::DialogItem List(int id, int x, int y, int cx, DWORD style = kList) {
  return {id, WC_COMBOBOXW, L"", x, y, cx, 100, style};
}

}  // namespace

const ui::DialogTemplate& MainDialogTemplate() {
  // A function-local static is initialised once, even when several threads make the first call
  // together, and the reference handed out stays valid until the program ends.
  static const ui::DialogTemplate dialogTemplate = [] {
    ui::DialogTemplate t;
    t.caption = L"Tavoran Castwright 4";
    // The right-hand column ends at 572 (415 + 157 for the overlay text, 352 + 220 for the clip
    // list), which leaves the same margin of 7 as on the left.
    t.cx = 579;
    t.cy = 375;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // A dialog template is measured in units taken from its font, so another face or point size
    // rescales the whole layout.
    t.fontName = L"MS Shell Dlg";
    t.pointSize = 8;
    const std::wstring engine = L"{E6F9EDB5-797B-4BC3-95E2-B7EA0886273B}";
    // The order of entries is the order of creation and so the Tab order. The level bars share the
    // meters' rectangles and start hidden, so at first the meters alone are seen. SS_NOTIFY on the
    // sign-in label is what makes a static control report clicks.
    t.items = {
        // Banners (bitmaps 146 and 147) and the engine with its two level meters.
        {-1, WC_STATICW, L"", 7, 2, 250, 16, kVisible | SS_BITMAP},
        {-1, WC_STATICW, L"", 420, 2, 152, 16, kVisible | SS_BITMAP},
        {kEngineControlId, engine, L"", 7, 20, 320, 240, kVisible},
        {id::kMeter0, kVuMeterClass, L"", 331, 20, 6, 240, kVisible},
        {id::kMeter1, kVuMeterClass, L"", 339, 20, 6, 240, kVisible},
        {id::kLevelBar0, PROGRESS_CLASSW, L"", 331, 20, 6, 240, kHidden | PBS_VERTICAL},
        {id::kLevelBar1, PROGRESS_CLASSW, L"", 339, 20, 6, 240, kHidden | PBS_VERTICAL},
        Label(-1, L"0 dB", 331, 10, 20, kHidden),
        Label(-1, L"-50 dB", 331, 262, 24, kHidden),
        // Status, on-air and event lines, the sign-in link.
        Label(id::kStatus, L"Stopped.", 7, 266, 200, kVisible),
        Label(id::kOnAir, L"OFF AIR", 214, 266, 50, kVisible, WS_EX_TRANSPARENT),
        Label(id::kArchiving, L"", 268, 266, 60, kVisible, WS_EX_TRANSPARENT),
        Label(id::kEventName, L"", 7, 278, 160, kVisible, WS_EX_TRANSPARENT),
        Label(id::kEventType, L"", 170, 278, 100, kVisible, WS_EX_TRANSPARENT),
        Label(id::kSignIn, L"Sign In", 280, 278, 45, kVisible | SS_NOTIFY, WS_EX_TRANSPARENT),
        Button(id::kBroadcast, L"Broadcast", 7, 294, 60),
        Button(id::kStop, L"Stop", 72, 294, 60),
        Button(id::kNewEvent, L"Create A New Event", 137, 294, 90),
        Button(id::kExit, L"Exit", 232, 294, 50),
        {id::kOptions, WC_BUTTONW, L"Options", 288, 295, 50, 12, kCheck},
        // Hidden: the last engine event, destination history and output format, mixing mode, file source.
        {id::kLastEvent, WC_EDITW, L"", 7, 314, 100, 12, kHidden | ES_AUTOHSCROLL},
        List(id::kDestinationHistory, 7, 330, 200, kHidden | WS_VSCROLL | CBS_DROPDOWN),
        List(id::kOutputFormat, 212, 330, 80, kHidden | WS_VSCROLL | CBS_DROPDOWNLIST),
        List(id::kMixingMode, 296, 330, 90, kHidden | WS_VSCROLL | CBS_DROPDOWNLIST),
        Button(id::kFileSource, L"...", 555, 20, 17, kHidden | WS_TABSTOP),
        // Settings profiles, shown only when the "Profile" setting is on.
        Label(id::kProfileText, L"Profile", 7, 350, 30, kHidden),
        Button(id::kProfileLoad, L"Load", 40, 348, 40, kHidden | WS_TABSTOP),
        Button(id::kProfileSave, L"Save", 84, 348, 40, kHidden | WS_TABSTOP),
        // The options panel.
        Label(2003, L"Video Device", 352, 22, 60),
        List(id::kVideoDevice, 415, 20, 138),
        Label(2004, L"Resolution", 352, 36, 60),
        List(id::kCaptureSize, 415, 34, 70),
        Label(2038, L"FPS", 490, 36, 22),
        List(id::kFrameRate, 515, 34, 57),
        Label(2005, L"Video Bitrate", 352, 50, 60),
        List(id::kVideoBitrate, 415, 48, 70),
        {id::kScale, WC_BUTTONW, L"Scale", 352, 63, 60, 12, kCheck},
        List(id::kScaleWidth, 415, 62, 70),
        List(id::kScaleHeight, 490, 62, 82),
        {id::kOverlay, WC_BUTTONW, L"Enable Overlay", 352, 77, 60, 12, kHidden | WS_TABSTOP | BS_AUTOCHECKBOX},
        List(id::kOverlayText, 415, 76, 157, kEditableList),
        Label(2013, L"Refresh Int.:", 352, 92, 60),
        {2029, WC_BUTTONW, L"", 415, 91, 12, 12, kCheck},
        List(2024, 470, 90, 60),
        Button(20311, L"...", 535, 90, 37),
        {id::kVideoMixing, WC_BUTTONW, L"Video Mixing", 352, 105, 60, 12, kCheck},
        Label(id::kSecondVideoLabel, L"Video Device 2", 415, 106, 55),
        List(id::kSecondVideo, 472, 104, 100),
        Label(2006, L"Audio Device", 352, 120, 60),
        List(id::kAudioDevice, 415, 118, 157),
        Label(2007, L"Audio Bitrate", 352, 134, 60),
        List(id::kAudioBitrate, 415, 132, 70),
        Button(id::kMute, L"Mute", 490, 132, 40),
        Label(2010, L"Position", 352, 148, 60),
        Button(1556, L"1", 415, 146, 36),
        Button(1557, L"2", 455, 146, 36),
        Button(1558, L"3", 495, 146, 36),
        Button(1559, L"4", 535, 146, 37),
        Label(2011, L"Picture", 352, 162, 60),
        {2040, WC_BUTTONW, L"Deinterlace:", 415, 161, 60, 12, kCheck},
        Button(id::kDeviceSettings, L"Capture Device Settings", 480, 160, 92),
        Label(2012, L"Left", 352, 176, 30),
        Label(2020, L"Right", 385, 176, 30),
        Label(2023, L"Position:", 418, 176, 30),
        Label(2009, L"Bottom", 451, 176, 30),
        Label(2002, L"Ch 1", 484, 176, 30),
        Label(2008, L"Ch 2", 517, 176, 30),
        Button(1551, L"Left Top", 352, 188, 36, kHidden | WS_TABSTOP),
        Button(1550, L"Right Top", 390, 188, 36, kHidden | WS_TABSTOP),
        Button(1553, L"Left Bottom", 428, 188, 36, kHidden | WS_TABSTOP),
        Button(1552, L"Right Bottom", 466, 188, 36, kHidden | WS_TABSTOP),
        Button(1554, L"Ch 1", 504, 188, 32, kHidden | WS_TABSTOP),
        Button(1555, L"Ch 2", 540, 188, 32, kHidden | WS_TABSTOP),
        {id::kClipList, WC_LISTVIEWW, L"", 352, 204, 220, 86,
         kVisible | WS_TABSTOP | WS_BORDER | LVS_LIST | LVS_SINGLESEL},
        // The clip list's buttons show only through the panel (when file streaming is allowed).
        Button(2511, L"Add File", 352, 294, 34, kClipButton),
        Button(id::kClipMoveUp, L"", 389, 294, 16, kClipButton | BS_BITMAP),
        Button(id::kClipMoveDown, L"", 408, 294, 16, kClipButton | BS_BITMAP),
        Button(2515, L"Remove", 427, 294, 34, kClipButton),
        Button(2530, L"Play File", 464, 294, 36, kClipButton),
        Button(2531, L"Switch To Live Source", 352, 312, 80, kClipButton),
        Button(2528, L"Load", 436, 312, 30, kClipButton),
        Button(2532, L"Save", 470, 312, 30, kClipButton),
        Label(2529, L"00:00 / 00:00", 506, 297, 66, kHidden),
    };
    return t;
  }();
  return dialogTemplate;
}

}  // namespace tavoran
