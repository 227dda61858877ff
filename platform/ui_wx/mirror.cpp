/*
 * Keeps a native wxDialog and its widgets equal to one window tree of the model. Sync walks the
 * model's windows, makes an Entry with a widget for each new one, writes differences into the
 * widgets, destroys widgets of vanished windows and then settles the focus. The other way, the
 * handlers set up in BindEvents turn native events into model input and call ScheduleSync, so the
 * model's reaction shows in a later Sync. The flag syncing_ separates the two directions: while it
 * is set, handlers made by the `user` wrapper ignore what the updates themselves raise.
 */
#include "ui_wx/mirror.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcbuffer.h>
#include <wx/gauge.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <set>

#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/image_list.h"
#include "ui/input.h"
#include "ui_wx/native_keys.h"
#include "ui_wx/surface_panel.h"

namespace ui_wx {
namespace {

// A native screen point as the same place in the model's window `hwnd`: the
// model's windows have screen places of their own. A keyboard's menu request
// (no point) stays as it is.
POINT ModelScreenPoint(HWND hwnd, wxWindow* widget, wxPoint native) {
  if (native == wxDefaultPosition) return POINT{native.x, native.y};
  const wxPoint inside = widget->ScreenToClient(native);
  RECT place{};
  GetWindowRect(hwnd, &place);
  // With the model window's corner at (100, 200), a point 5 right and 7 down inside the widget
  // becomes (105, 207).
  return POINT{place.left + inside.x, place.top + inside.y};
}

std::wstring WindowText(HWND window) {
  // Holds 4095 characters and the terminator; longer text is shown cut.
  wchar_t buffer[4096];
  GetWindowTextW(window, buffer, 4096);
  return buffer;
}

// The window's place relative to its parent.
wxRect PlaceOf(HWND window) {
  RECT rect{}, parent{};
  GetWindowRect(window, &rect);
  // Without a parent the rectangle stays zero and the result is in screen coordinates. A child
  // from 110 to 190 in a parent starting at 100 gets x 10 and width 80.
  if (HWND up = GetParent(window)) GetWindowRect(up, &parent);
  return wxRect(rect.left - parent.left, rect.top - parent.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Create uses this to tell a nested dialog from a window that paints itself, even while the dialog
// has no children yet.
bool IsDialogClass(HWND window) {
  wchar_t name[64];
  GetClassNameW(window, name, 64);
  return std::wstring(name) == WC_DIALOGW;
}

// The two low bits together hold the combo's type. CBS_DROPDOWNLIST (3) contains the bit of
// CBS_DROPDOWN (2), so the masked value has to be compared as a whole; testing the bit would call
// both editable.
bool Editable(DWORD style) { return (style & 0x3) == CBS_DROPDOWN; }

// Reduces items to what decides whether a native list must be refilled: a changed selection or
// item state alone leaves the texts equal.
std::vector<std::wstring> Texts(const std::vector<ui::ListItem>& items) {
  std::vector<std::wstring> texts;
  for (const ui::ListItem& item : items) texts.push_back(item.text);
  return texts;
}

}  // namespace

// Builds only the frame and, for a window made without a template, the panel that shows its
// surface. Widgets for child windows come with the first Sync.
Mirror::Mirror(HWND dialog) : dialog_(dialog) {
  const ui::DialogTemplate* dialogTemplate = ui::TemplateOf(dialog);
  frame_ = new wxDialog(nullptr, wxID_ANY, ToWx(WindowText(dialog)), wxDefaultPosition, wxDefaultSize,
                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  frame_->SetFont(NativeDialogFont(dialogTemplate ? dialogTemplate->pointSize : 8));
  RECT client{};
  GetClientRect(dialog, &client);
  requestedClient_ = wxSize(client.right, client.bottom);
  frame_->SetClientSize(requestedClient_);
  frame_->Centre();
  if (!dialogTemplate) {
    ownSurface_ = new SurfacePanel(frame_, dialog, wxPoint(0, 0), wxSize(client.right, client.bottom));
  }
  ApplyDialogBackground();
  // A char hook reaches the frame before the focused widget sees the key, which lets OnKey take
  // Enter or Escape ahead of it.
  frame_->Bind(wxEVT_CHAR_HOOK, &Mirror::OnKey, this);
  frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // The native frame does not close by itself: the model gets WM_CLOSE and decides. If it
    // destroys the dialog, the next Sync answers false.
    if (event.CanVeto()) event.Veto();
    SendMessageW(dialog_, WM_CLOSE, 0, 0);
  });
  frame_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
    ui::input::RightClick(dialog_, ModelScreenPoint(dialog_, frame_, event.GetPosition()));
    ScheduleSync();
  });
}

Mirror::~Mirror() {
  // Destroy on a top-level wxWidgets window puts off the deletion, so the frame can outlive this
  // object; without the unbinding a key in that time would call OnKey on a deleted Mirror.
  frame_->Unbind(wxEVT_CHAR_HOOK, &Mirror::OnKey, this);
  frame_->Destroy();
}

// The dialog's own background: the brush it answers to WM_CTLCOLORDLG, when it answers one.
void Mirror::ApplyDialogBackground() {
  COLORREF colour = 0;
  if (ui::AskDialogBackground(dialog_, &colour)) {
    // A COLORREF keeps red in the lowest byte: 0x00102030 is red 0x30, green 0x20, blue 0x10.
    frame_->SetBackgroundColour(wxColour(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  }
}

// Only looks up and makes nothing, so a window that appeared since the last Sync still answers
// null, as does one of another dialog.
wxWindow* Mirror::WidgetOf(HWND window) const {
  if (window == dialog_) return frame_;
  auto found = entries_.find(window);
  return found == entries_.end() ? nullptr : found->second.widget;
}

bool Mirror::Sync() {
  if (!IsWindow(dialog_)) return false;
  // Set for the whole update, since changing widgets and moving the focus raise the same events as
  // a user's action; the handlers would send them back into the model.
  syncing_ = true;
  const std::wstring caption = WindowText(dialog_);
  if (FromWx(frame_->GetTitle()) != caption) frame_->SetTitle(ToWx(caption));
  RECT client{};
  GetClientRect(dialog_, &client);
  // Asked for once per change of the model's size: the native frame may not get smaller than its minimum.
  if (requestedClient_ != wxSize(client.right, client.bottom)) {
    requestedClient_ = wxSize(client.right, client.bottom);
    frame_->SetClientSize(requestedClient_);
  }
  const bool enabled = IsWindowEnabled(dialog_);
  // Has to be read before Enable below, which overwrites the frame's old state.
  const bool enabledAgain = enabled && !frame_->IsThisEnabled();
  frame_->Enable(enabled);
  // New windows need their widgets, and vanished ones must be out of entries_, before the focus is
  // looked up below.
  SyncChildren(dialog_, frame_);
  RemoveGoneWidgets();
  HWND focus = GetFocus();
  // The focus may sit in another dialog or nowhere; lastFocus_ then keeps the last control of this
  // window, for RestoreNativeFocus.
  if (focus && focus != dialog_ && WidgetOf(focus)) lastFocus_ = focus;
  if (enabledAgain) {
    RestoreNativeFocus();
  } else if (focus != shownFocus_) {
    // Noted even when the focused window has no widget here, so that a focus returning to this
    // dialog counts as a change and is shown again. While the model's focus stays put, the native
    // focus is left alone.
    shownFocus_ = focus;
    if (wxWindow* widget = WidgetOf(focus); widget && widget != frame_) widget->SetFocus();
  }
  syncing_ = false;
  return true;
}

// GTK takes the focus from every widget of a window made insensitive (while a dialog over it
// ran), and a window without a focused widget gets no keys, not even its accelerators. Enabled
// again, the window gives the focus back as a window that becomes active again does: to the
// model's focus when its widget can take it, else to the last control of this window that had
// it, else to the first that can.
void Mirror::RestoreNativeFocus() {
  const auto usable = [this](wxWindow* widget) {
    return widget && widget != frame_ && widget->IsEnabled() && widget->IsShown() && widget->AcceptsFocus();
  };
  // In order of preference. Either of the first two may be null or a destroyed window, which the
  // loop checks before looking up a widget.
  std::vector<HWND> candidates = {GetFocus(), lastFocus_};
  for (HWND child : winbase::ChildWindows(dialog_)) {
    if (GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) candidates.push_back(child);
  }
  for (HWND candidate : candidates) {
    if (wxWindow* widget = IsWindow(candidate) ? WidgetOf(candidate) : nullptr; usable(widget)) {
      // Falling back to another control moves the model's focus too; otherwise OnKey, which asks
      // the model, would send keys to a different control than the one shown as focused.
      if (GetFocus() != candidate) SetFocus(candidate);
      // Recorded so that the next Sync does not take this focus for a change.
      shownFocus_ = candidate;
      widget->SetFocus();
      return;
    }
  }
}

// Widgets of windows that are gone: a widget whose parent widget goes too is
// destroyed with it, so only the topmost ones are destroyed here.
void Mirror::RemoveGoneWidgets() {
  std::set<wxWindow*> gone;
  for (const auto& [hwnd, entry] : entries_) {
    if (!IsWindow(hwnd)) gone.insert(entry.widget);
  }
  if (gone.empty()) return;
  // Parents are read before anything is destroyed: destroying a widget deletes its children.
  std::vector<wxWindow*> topmost;
  for (wxWindow* widget : gone) {
    // If a panel and the button on it are both gone, the button's parent is in the set and only
    // the panel is destroyed; destroying the button as well would touch a deleted widget.
    if (!gone.count(widget->GetParent())) topmost.push_back(widget);
  }
  // Entries go before the widgets do, so entries_ never holds a pointer to a destroyed widget.
  std::erase_if(entries_, [&](const auto& entry) { return gone.count(entry.second.widget) != 0; });
  for (wxWindow* widget : topmost) widget->Destroy();
}

// Works from the top down, because a widget can only be made once its parent's widget exists. It
// descends into plain containers only: known controls and surface panels stand for their whole
// window.
void Mirror::SyncChildren(HWND parent, wxWindow* parentWidget) {
  for (HWND child : winbase::ChildWindows(parent)) {
    auto found = entries_.find(child);
    if (found == entries_.end()) found = entries_.emplace(child, Create(child, parentWidget)).first;
    Update(found->second);
    if (found->second.kind == ui::ControlKind::kNone && !found->second.surface)
      SyncChildren(child, found->second.widget);
  }
}

// Makes the widget and a record of what it shows. Fields of `shown` that the constructor call did
// not bring over are reset, so that the Update which follows in SyncChildren sees a difference and
// fills them in.
Mirror::Entry Mirror::Create(HWND window, wxWindow* parent) {
  Entry entry;
  entry.hwnd = window;
  entry.shown = ui::GetControlState(window);
  entry.kind = entry.shown.kind;
  entry.shown.font = nullptr;  // the first Update applies the look
  entry.shown.tooltip.clear();
  const DWORD style = entry.shown.style;
  const wxString text = ToWx(entry.shown.text);
  const wxRect place = PlaceOf(window);
  const wxPoint at = place.GetPosition();
  const wxSize size = place.GetSize();
  switch (entry.kind) {
    case ui::ControlKind::kPushButton: entry.widget = new wxButton(parent, wxID_ANY, text, at, size); break;
    case ui::ControlKind::kCheckBox: entry.widget = new wxCheckBox(parent, wxID_ANY, text, at, size); break;
    case ui::ControlKind::kRadioButton:
      // WS_GROUP starts a new native group; a button without it joins the group of the radio
      // buttons before it.
      entry.widget = new wxRadioButton(parent, wxID_ANY, text, at, size, (style & WS_GROUP) ? wxRB_GROUP : 0);
      break;
    case ui::ControlKind::kGroupBox: entry.widget = new wxStaticBox(parent, wxID_ANY, text, at, size); break;
    case ui::ControlKind::kStatic: entry.widget = new wxStaticText(parent, wxID_ANY, text, at, size); break;
    case ui::ControlKind::kEdit: {
      long flags = 0;
      if (style & ES_PASSWORD) flags |= wxTE_PASSWORD;
      if (style & ES_READONLY) flags |= wxTE_READONLY;
      if (style & ES_MULTILINE) flags |= wxTE_MULTILINE;
      entry.widget = new wxTextCtrl(parent, wxID_ANY, text, at, size, flags);
      break;
    }
    case ui::ControlKind::kComboBox:
      if (Editable(style)) {
        // A height of -1 lets the native combo pick its own; only the width follows the model.
        entry.widget = new wxComboBox(parent, wxID_ANY, text, at, wxSize(size.x, -1));
      } else {
        entry.widget = new wxChoice(parent, wxID_ANY, at, wxSize(size.x, -1));
      }
      entry.shown.items.clear();
      entry.shown.selection = -1;
      break;
    case ui::ControlKind::kListView:
      entry.widget = new wxListCtrl(parent, wxID_ANY, at, size, wxLC_LIST | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
      entry.shown.items.clear();
      break;
    case ui::ControlKind::kProgress:
      // The 100 is provisional: Update sets the real range.
      entry.widget =
          new wxGauge(parent, wxID_ANY, 100, at, size, (style & PBS_VERTICAL) ? wxGA_VERTICAL : wxGA_HORIZONTAL);
      break;
    case ui::ControlKind::kTrackbar: {
      long flags = (style & TBS_VERT) ? wxSL_VERTICAL : wxSL_HORIZONTAL;
      if (style & TBS_REVERSED) flags |= wxSL_INVERSE;
      entry.widget = new wxSlider(parent, wxID_ANY, entry.shown.position, entry.shown.rangeMin,
                                  std::max(entry.shown.rangeMin + 1, entry.shown.rangeMax), at, size, flags);
      break;
    }
    case ui::ControlKind::kNone: {
      // Decided once, when the widget is made. A container gets a bare panel and has its children
      // mirrored; a childless window that is no dialog is shown through its painted surface.
      const bool container = IsDialogClass(window) || !winbase::ChildWindows(window).empty();
      entry.surface = !container;
      entry.widget = container ? new wxPanel(parent, wxID_ANY, at, size) : new SurfacePanel(parent, window, at, size);
      break;
    }
  }
  BindEvents(entry);
  return entry;
}

void Mirror::Update(Entry& entry) {
  const ui::ControlState state = ui::GetControlState(entry.hwnd);
  wxWindow* widget = entry.widget;
  const wxRect place = PlaceOf(entry.hwnd);
  // A combo's height is left out of the comparison: the native one differs from the model's, so it
  // would be resized on every Sync.
  if (widget->GetPosition() != place.GetPosition() ||
      (entry.kind != ui::ControlKind::kComboBox && widget->GetSize() != place.GetSize())) {
    widget->SetSize(place.x, place.y, place.width, entry.kind == ui::ControlKind::kComboBox ? -1 : place.height);
  }
  // The window's own style bit is read, not whether it can be seen, because a hidden parent
  // already hides the native child.
  const bool visible = (GetWindowLongPtrW(entry.hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
  if (widget->IsShown() != visible) widget->Show(visible);
  // IsThisEnabled looks at the widget's own flag; IsEnabled would also answer false while only the
  // parent is disabled.
  if (widget->IsThisEnabled() != state.enabled) widget->Enable(state.enabled);
  const wxString text = ToWx(state.text);
  switch (entry.kind) {
    case ui::ControlKind::kPushButton:
    case ui::ControlKind::kGroupBox:
    case ui::ControlKind::kStatic:
      if (widget->GetLabel() != text) widget->SetLabel(text);
      break;
    case ui::ControlKind::kCheckBox: {
      auto* box = static_cast<wxCheckBox*>(widget);
      if (box->GetLabel() != text) box->SetLabel(text);
      if (box->GetValue() != (state.check == BST_CHECKED)) box->SetValue(state.check == BST_CHECKED);
      break;
    }
    case ui::ControlKind::kRadioButton: {
      auto* radio = static_cast<wxRadioButton*>(widget);
      if (radio->GetLabel() != text) radio->SetLabel(text);
      // Buttons are only switched on here: selecting one clears the others of its native group.
      if (state.check == BST_CHECKED && !radio->GetValue()) radio->SetValue(true);
      break;
    }
    case ui::ControlKind::kEdit: {
      auto* edit = static_cast<wxTextCtrl*>(widget);
      // ChangeValue, unlike SetValue, raises no text event.
      if (edit->GetValue() != text) edit->ChangeValue(text);
      edit->SetEditable(!(state.style & ES_READONLY));
      break;
    }
    case ui::ControlKind::kComboBox: {
      // wxItemContainer is a base that the choice and the combo share beside wxWindow, so reaching
      // it from a wxWindow pointer takes a dynamic_cast.
      auto* items = dynamic_cast<wxItemContainer*>(widget);
      if (Texts(entry.shown.items) != Texts(state.items)) {
        items->Clear();
        for (const ui::ListItem& item : state.items) items->Append(ToWx(item.text));
        // No selection has this value, so the index is set again after a refill. With item 1
        // selected before and after, comparing 1 with 1 would leave the emptied and refilled
        // choice with nothing selected.
        entry.shown.selection = -2;
      }
      // An editable combo follows the model's text, a choice follows the index.
      if (auto* combo = dynamic_cast<wxComboBox*>(widget)) {
        if (combo->GetValue() != text) combo->ChangeValue(text);
      } else if (entry.shown.selection != state.selection) {
        static_cast<wxChoice*>(widget)->SetSelection(state.selection);
      }
      break;
    }
    case ui::ControlKind::kListView: {
      auto* list = static_cast<wxListCtrl*>(widget);
      if (Texts(entry.shown.items) != Texts(state.items)) {
        list->DeleteAllItems();
        for (size_t i = 0; i < state.items.size(); ++i)
          list->InsertItem(static_cast<long>(i), ToWx(state.items[i].text));
      }
      for (size_t i = 0; i < state.items.size(); ++i) {
        const bool selected = state.items[i].state & LVIS_SELECTED;
        // Compared item by item, so only items whose selection changed are touched.
        if ((list->GetItemState(static_cast<long>(i), wxLIST_STATE_SELECTED) != 0) != selected) {
          list->SetItemState(static_cast<long>(i), selected ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        }
      }
      UpdateIcons(entry, state);
      break;
    }
    case ui::ControlKind::kProgress: {
      auto* gauge = static_cast<wxGauge*>(widget);
      // The gauge counts from zero: a model range of 20 to 120 at position 45 becomes range 100,
      // value 25. An empty range becomes 1.
      const int range = std::max(1, state.rangeMax - state.rangeMin);
      if (gauge->GetRange() != range) gauge->SetRange(range);
      if (gauge->GetValue() != state.position - state.rangeMin) gauge->SetValue(state.position - state.rangeMin);
      break;
    }
    case ui::ControlKind::kTrackbar: {
      auto* slider = static_cast<wxSlider*>(widget);
      const int top = std::max(state.rangeMin + 1, state.rangeMax);
      if (slider->GetMin() != state.rangeMin || slider->GetMax() != top) slider->SetRange(state.rangeMin, top);
      if (slider->GetValue() != state.position) slider->SetValue(state.position);
      break;
    }
    case ui::ControlKind::kNone: break;
  }
  // Must run before `shown` is replaced, since it finds a changed font or tooltip by comparing
  // with the old one.
  UpdateLook(entry, state);
  entry.shown = state;
}

// A list view's items show their composed icons (state image, image, overlay).
void Mirror::UpdateIcons(Entry& entry, const ui::ControlState& state) {
  std::vector<ui::Picture> pictures;
  std::vector<std::vector<DWORD>> icons;
  int width = 0, height = 0;
  for (size_t i = 0; i < state.items.size(); ++i) {
    pictures.push_back(ui::ComposeListItemIcon(entry.hwnd, static_cast<int>(i)));
    icons.push_back(pictures.back().pixels);
    // An image list holds images of one size, so the largest width and height among the icons set
    // it for all.
    width = std::max(width, pictures.back().width);
    height = std::max(height, pictures.back().height);
  }
  auto* list = static_cast<wxListCtrl*>(entry.widget);
  if (icons == entry.icons && list->GetItemCount() == static_cast<int>(icons.size())) return;
  entry.icons = icons;
  if (width == 0) return;
  auto* images = new wxImageList(width, height, true, static_cast<int>(pictures.size()));
  for (const ui::Picture& picture : pictures) {
    wxImage image(width, height);
    image.InitAlpha();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Smaller icons sit at the top left and are padded with transparency: in a 32 by 32 list,
        // a 16 by 16 icon fills one quarter.
        const bool inside = x < picture.width && y < picture.height;
        const DWORD pixel = inside ? picture.pixels[static_cast<size_t>(y) * picture.width + x] : ui::kTransparent;
        // These pixels keep red in bits 16 to 23 and blue in the lowest byte, the reverse of a
        // COLORREF.
        image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
        image.SetAlpha(x, y, pixel == ui::kTransparent ? 0 : 255);
      }
    }
    images->Add(wxBitmap(image));
  }
  // AssignImageList hands the list to the control, which deletes it; it must not be deleted here.
  list->AssignImageList(images, wxIMAGE_LIST_SMALL);
  // One image was added per item, so image i belongs to item i; -1 marks an item without an icon.
  for (size_t i = 0; i < pictures.size(); ++i)
    list->SetItemImage(static_cast<long>(i), pictures[i].width ? static_cast<int>(i) : -1);
}

// The font, the tooltip and the colours the dialog answers through WM_CTLCOLOR*.
void Mirror::UpdateLook(Entry& entry, const ui::ControlState& state) {
  wxWindow* widget = entry.widget;
  if (state.font != entry.shown.font) {
    ui::FontInfo font;
    if (ui::DescribeFont(state.font, &font)) {
      wxFontInfo info(font.pointSize);
      // Size and style follow the model's font, but the face is fixed, matching NativeDialogFont.
      info.FaceName("DejaVu Sans").Bold(font.bold).Italic(font.italic).Underlined(font.underline);
      widget->SetFont(wxFont(info));
    }
  }
  if (state.tooltip != entry.shown.tooltip) {
    if (state.tooltip.empty()) {
      widget->UnsetToolTip();
    } else {
      widget->SetToolTip(ToWx(state.tooltip));
    }
  }
  if (entry.kind == ui::ControlKind::kNone) return;
  // Asked on every Update, because the dialog may answer with other colours although nothing in
  // the control's own state changed.
  const ui::ControlColours colours = ui::AskControlColours(entry.hwnd);
  if (colours.custom == entry.colours.custom && colours.text == entry.colours.text &&
      colours.background == entry.colours.background) {
    return;
  }
  entry.colours = colours;
  const auto native = [](COLORREF c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
  // The null colour takes back an earlier custom one, so the widget returns to its default look.
  widget->SetForegroundColour(colours.custom ? native(colours.text) : wxNullColour);
  widget->SetBackgroundColour(colours.custom ? native(colours.background) : wxNullColour);
  widget->Refresh();
}

// Handlers capture the window handle and the widget by value, never the Entry: Create returns it
// by value and it then moves into the map, so a reference would dangle.
void Mirror::BindEvents(Entry& entry) {
  HWND hwnd = entry.hwnd;
  wxWindow* widget = entry.widget;
  // Wraps an action for a user's event. Skip lets the widget's native handling go on, which focus
  // events in particular rely on; events raised during a Sync stop there, others run the action
  // and ask for a Sync.
  const auto user = [this](auto action) {
    return [this, action](auto& event) {
      event.Skip();
      if (syncing_) return;
      action(event);
      ScheduleSync();
    };
  };
  widget->Bind(wxEVT_SET_FOCUS, user([hwnd](wxFocusEvent&) { ui::input::Focus(hwnd); }));
  // Bound without the wrapper and without Skip: a context menu event climbs to the parents, and
  // the frame's handler would report a second right click, on the dialog.
  widget->Bind(wxEVT_CONTEXT_MENU, [hwnd, widget](wxContextMenuEvent& event) {
    ui::input::RightClick(hwnd, ModelScreenPoint(hwnd, widget, event.GetPosition()));
    ScheduleSync();
  });
  switch (entry.kind) {
    case ui::ControlKind::kPushButton:
      widget->Bind(wxEVT_BUTTON, user([hwnd](wxCommandEvent&) { ui::input::Click(hwnd); }));
      break;
    case ui::ControlKind::kCheckBox:
      widget->Bind(wxEVT_CHECKBOX, user([hwnd](wxCommandEvent&) { ui::input::Click(hwnd); }));
      break;
    case ui::ControlKind::kRadioButton:
      widget->Bind(wxEVT_RADIOBUTTON, user([hwnd](wxCommandEvent&) { ui::input::Click(hwnd); }));
      break;
    case ui::ControlKind::kStatic:
      // Static text takes clicks only when it asks for notifications. The style is read once, when
      // the widget is made.
      if (entry.shown.style & SS_NOTIFY) {
        widget->SetCursor(wxCursor(wxCURSOR_HAND));
        widget->Bind(wxEVT_LEFT_UP, user([hwnd](wxMouseEvent&) { ui::input::Click(hwnd); }));
        // A link follows the pointer (hover), also as it leaves.
        const auto pointer = user([hwnd](wxMouseEvent& event) {
          ui::input::MovePointer(hwnd, POINT{event.GetX(), event.GetY()});
        });
        widget->Bind(wxEVT_MOTION, pointer);
        widget->Bind(wxEVT_LEAVE_WINDOW, pointer);
      }
      break;
    case ui::ControlKind::kEdit:
      widget->Bind(wxEVT_TEXT, user([hwnd, widget](wxCommandEvent&) {
                     ui::input::ReplaceText(hwnd, FromWx(static_cast<wxTextCtrl*>(widget)->GetValue()));
                   }));
      break;
    case ui::ControlKind::kComboBox:
      if (auto* combo = dynamic_cast<wxComboBox*>(widget)) {
        combo->Bind(wxEVT_COMBOBOX,
                    user([hwnd, combo](wxCommandEvent&) { ui::input::Choose(hwnd, combo->GetSelection()); }));
        combo->Bind(wxEVT_TEXT, user([hwnd, combo](wxCommandEvent&) {
                      // Picking from the list raises a text event as well; that case has a
                      // selection and is left to the wxEVT_COMBOBOX handler, so only typed text
                      // gets through here.
                      if (combo->GetSelection() == wxNOT_FOUND) ui::input::ReplaceText(hwnd, FromWx(combo->GetValue()));
                    }));
      } else {
        widget->Bind(wxEVT_CHOICE,
                     user([hwnd](wxCommandEvent& event) { ui::input::Choose(hwnd, event.GetSelection()); }));
      }
      break;
    case ui::ControlKind::kListView:
      widget->Bind(wxEVT_LIST_ITEM_SELECTED, user([hwnd](wxListEvent& event) {
                     ui::input::ClickListItem(hwnd, static_cast<int>(event.GetIndex()));
                   }));
      // A right click on an item comes as this event, without a context menu event.
      widget->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [hwnd, widget](wxListEvent&) {
        ui::input::RightClick(hwnd, ModelScreenPoint(hwnd, widget, wxGetMousePosition()));
        ScheduleSync();
      });
      break;
    case ui::ControlKind::kTrackbar:
      widget->Bind(wxEVT_SLIDER, user([hwnd](wxCommandEvent& event) { ui::input::Slide(hwnd, event.GetInt()); }));
      break;
    case ui::ControlKind::kNone:
      if (entry.surface) {
        widget->Bind(wxEVT_LEFT_DOWN, [hwnd](wxMouseEvent& event) {
          // The position is packed as mouse messages carry it, x in the low word and y in the high
          // one: (3, 5) becomes 0x00050003.
          SendMessageW(hwnd, WM_LBUTTONDOWN, 0,
                       MAKELONG(static_cast<WORD>(event.GetX()), static_cast<WORD>(event.GetY())));
        });
      }
      break;
    default: break;
  }
}

void Mirror::OnKey(wxKeyEvent& event) {
  // The model's focus decides who gets the key, not the native widget the event came from.
  HWND focus = GetFocus();
  const ui::ControlKind kind = ui::KindOf(focus);
  const bool multiline = kind == ui::ControlKind::kEdit && (GetWindowLongPtrW(focus, GWL_STYLE) & ES_MULTILINE);
  const WORD key = DialogKeyOf(event, multiline);
  if (!key) {
    event.Skip();  // the widget handles it (typing, Tab, arrows)
    return;
  }
  // Without Skip the key ends here, so neither the widget nor wxDialog's own Enter and Escape
  // handling acts on it too. With no focus in the model the dialog itself gets it.
  ui::input::Key(focus ? focus : dialog_, key, event.ControlDown(), event.ShiftDown(), event.AltDown());
}

void Mirror::RefreshSurfaces() {
  if (ownSurface_ && ownSurface_->IsShownOnScreen()) static_cast<SurfacePanel*>(ownSurface_)->ShowNewFrame();
  for (auto& [hwnd, entry] : entries_) {
    // The cast relies on Create, which sets `surface` only together with a SurfacePanel. Panels
    // that are not on screen are passed over.
    if (entry.surface && entry.widget->IsShownOnScreen()) static_cast<SurfacePanel*>(entry.widget)->ShowNewFrame();
  }
}

}  // namespace ui_wx
