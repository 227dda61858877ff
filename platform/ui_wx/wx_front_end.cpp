// The native front end and its loop bridge.
//
// Threads: the UI thread runs the GTK loop, the drain of its message queue,
// every widget and every native dialog; calls from other threads (message
// boxes of modules' workers) are moved there with ui::RunOnUiThread. No
// lock of its own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include "ui/common_dialogs.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/front_end.h"
#include "ui/ui_thread.h"
#include "ui_wx/mirror.h"
#include "ui_wx/native_keys.h"
#include "ui_wx/wx_ui.h"

// The platform's headers come before GLib's and wxWidgets': they define TRUE and FALSE as macros.
#include <glib-unix.h>
#include <glib.h>
#include <wx/app.h>
#include <wx/colordlg.h>
#include <wx/dcscreen.h>
#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/fontdlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/utils.h>

namespace ui_wx {
namespace {

constexpr int kSurfaceRefreshMs = 30;  // how often video surfaces are looked at

// wxWidgets needs an application object before any window can exist. Start creates it and calls
// OnInit through CallOnInit; OnRun is not used, because RunMessageLoop runs its own event loop.
class App final : public wxApp {
 public:
  bool OnInit() override { return true; }
};

int AnswerOf(int wxAnswer) {
  switch (wxAnswer) {
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    case wxID_CANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

// Translates three independent fields of the type: the button set, the icon and the default
// button. MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 gives wxYES_NO | wxICON_WARNING |
// wxNO_DEFAULT.
long MessageBoxStyle(UINT type) {
  long style = 0;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL: style = wxOK | wxCANCEL; break;
    case MB_YESNO: style = wxYES_NO; break;
    case MB_YESNOCANCEL:
    case MB_ABORTRETRYIGNORE: style = wxYES_NO | wxCANCEL; break;
    default: style = wxOK; break;
  }
  switch (type & 0xF0) {
    case MB_ICONERROR: style |= wxICON_ERROR; break;
    case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case MB_ICONWARNING: style |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
    default: break;
  }
  // The second button is No in a box with Yes and No, otherwise Cancel, so the flag depends on the
  // button set chosen above and has to come after it.
  if ((type & MB_DEFMASK) == MB_DEFBUTTON2) style |= (style & wxYES_NO) ? wxNO_DEFAULT : wxCANCEL_DEFAULT;
  return style;
}

// Couples the UI thread's message queue to the GLib main loop. A readable wake descriptor or a due
// timer leads to Drain, which runs the queued messages, syncs the mirrors with the model's windows
// and arms the next timer. The mirrors are touched on the UI thread only, so the map has no lock.
class NativeFrontEnd final : public ui::FrontEnd {
 public:
  NativeFrontEnd()
      : wakeFd_(winbase::QueueWakeFd()), syncWindow_(winbase::CreateMessageWindow(&DefWindowProcW, nullptr)) {
    wakeSource_ = g_unix_fd_add(wakeFd_, G_IO_IN, &NativeFrontEnd::OnWake, this);
    // A dialog opened from one of the queue's messages runs its modal loop inside a drain: the
    // queue must be drained there too (its own posts, the workers'), as any modal loop does.
    g_source_set_can_recurse(g_main_context_find_source_by_id(nullptr, wakeSource_), TRUE);
    surfaceTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      for (auto& [hwnd, mirror] : mirrors_) mirror->RefreshSurfaces();
    });
    surfaceTimer_.Start(kSurfaceRefreshMs);
    // The first drain handles messages already waiting, builds mirrors for windows that are
    // already visible and arms the first timer.
    Drain();
  }
  // The GLib sources hold a raw pointer to this object, so they are removed before anything they
  // would use goes away.
  ~NativeFrontEnd() override {
    surfaceTimer_.Stop();
    if (wakeSource_) g_source_remove(wakeSource_);
    if (timerSource_) g_source_remove(timerSource_);
    DestroyWindow(syncWindow_);
    mirrors_.clear();
  }

  // A message to the queue wakes the loop, which drains and syncs.
  void ScheduleSync() { PostMessageW(syncWindow_, WM_NULL, 0, 0); }

  // Empty until Drain has taken WM_QUIT from the queue.
  std::optional<int> QuitCode() const { return quitCode_; }

  void DialogCreated(HWND dialog) override {
    if (GetParent(dialog)) {  // a child dialog (a property page): shown inside its parent's widgets
      SyncAll();
      return;
    }
    mirrors_.emplace(dialog, std::make_unique<Mirror>(dialog));
    SyncAll();
    if (IsWindowVisible(dialog)) mirrors_[dialog]->Frame()->Show();
  }

  // Returns only when the nested modal loop has ended, through ModalEnded or WM_QUIT. The model
  // window is made visible first, so that the sync before ShowModal works on its shown state; the
  // sync afterwards picks up what changed while the dialog was open. A dialog without a mirror
  // returns at once.
  void RunModal(HWND dialog) override {
    auto found = mirrors_.find(dialog);
    if (found == mirrors_.end()) return;
    ShowWindow(dialog, SW_SHOW);
    SyncAll();
    found->second->Frame()->ShowModal();
    SyncAll();
  }

  void ModalEnded(HWND dialog) override {
    auto found = mirrors_.find(dialog);
    // EndModal is valid only while ShowModal is running, hence the IsModal test. Its result value
    // does not matter, since RunModal ignores it.
    if (found != mirrors_.end() && found->second->Frame()->IsModal()) found->second->Frame()->EndModal(0);
  }

  int ShowMessageBox(const ui::MessageBoxRequest& request) override {
    int answer = IDCANCEL;
    // The lambda writes to locals by reference, so this relies on RunOnUiThread returning only
    // after the lambda has finished.
    ui::RunOnUiThread([&] {
      wxMessageDialog box(Parent(request.owner), ToWx(request.text), ToWx(request.caption),
                          MessageBoxStyle(request.type));
      answer = AnswerOf(box.ShowModal());
    });
    return answer;
  }

  ui::ChooserAnswer Choose(const ui::ChooserRequest& request) override {
    ui::ChooserAnswer answer;
    ui::RunOnUiThread([&] { answer = ChooseOnUiThread(request); });
    return answer;
  }

  // Shows the entries as a native menu and answers the id of the chosen one, or 0 when the menu is
  // dismissed or no native owner window is found.
  UINT TrackPopup(const ui::PopupRequest& request) override {
    wxWindow* owner = Parent(request.owner);
    if (!owner) return 0;
    wxMenu menu;
    for (size_t i = 0; i < request.entries.size(); ++i) {
      const ui::MenuEntry& entry = request.entries[i];
      if (!entry.id) {
        menu.AppendSeparator();
        continue;
      }
      // The native id is derived from the position, not from the entry's own id: entry 2 becomes
      // 20002, and a choice of 20002 leads back to index 2. Separators use up an index as well,
      // which keeps the two lists aligned.
      const int id = kFirstMenuId + static_cast<int>(i);
      wxMenuItem* item = entry.checked ? menu.AppendCheckItem(id, ToWx(entry.text)) : menu.Append(id, ToWx(entry.text));
      if (entry.checked) item->Check(true);
      if (entry.disabled) item->Enable(false);
    }
    // The point is a place of the model's screen: the same place in the owner's native window.
    RECT place{};
    GetWindowRect(request.owner, &place);
    // With the owner's window at (100, 200), a request at (150, 240) opens the menu at (50, 40) in
    // the native window.
    const int chosen =
        owner->GetPopupMenuSelectionFromUser(menu, wxPoint(request.at.x - place.left, request.at.y - place.top));
    const int index = chosen - kFirstMenuId;
    if (chosen == wxID_NONE || index < 0 || index >= static_cast<int>(request.entries.size())) return 0;
    return request.entries[static_cast<size_t>(index)].id;
  }

  void Beep(UINT) override { wxBell(); }

  // Asks the mirrors one after the other, so a control is found without knowing which dialog holds
  // it.
  wxWindow* WidgetOf(HWND window) {
    for (auto& [hwnd, mirror] : mirrors_) {
      if (wxWindow* widget = mirror->WidgetOf(window)) return widget;
    }
    return nullptr;
  }

 private:
  static constexpr int kFirstMenuId = 20000;

  static gboolean OnWake(gint fd, GIOCondition, gpointer self) {
    uint64_t count = 0;
    // Reading empties the descriptor; left unread it would stay readable and wake the loop without
    // end. It comes before Drain, so a message posted during the drain makes the descriptor
    // readable again and is not missed.
    [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
    static_cast<NativeFrontEnd*>(self)->Drain();
    return G_SOURCE_CONTINUE;
  }

  static gboolean OnTimerDue(gpointer self) {
    auto* frontEnd = static_cast<NativeFrontEnd*>(self);
    // This source ends with the G_SOURCE_REMOVE below, so its id is dropped before Drain. Clearing
    // it afterwards would lose the id of the timer that ArmTimer has just stored.
    frontEnd->timerSource_ = 0;
    frontEnd->Drain();
    return G_SOURCE_REMOVE;
  }

  // Runs the queue's messages, then shows the model and waits for the next timer.
  void Drain() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // WM_QUIT stops the drain and leaves later messages in the queue. The code is kept for
      // RunMessageLoop, modal frames are ended so that their nested loops can return, and the
      // active loop is told to exit. The sync and the timer below still run.
      if (message.message == WM_QUIT) {
        quitCode_ = static_cast<int>(message.wParam);
        for (auto& [hwnd, mirror] : mirrors_) {
          if (mirror->Frame()->IsModal()) mirror->Frame()->EndModal(0);
        }
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->ScheduleExit(quitCode_.value());
        break;
      }
      ui::ProcessMessage(&message);
    }
    SyncAll();
    ArmTimer();
  }

  // Keeps at most one pending timeout. It is worked out anew after each drain, because the
  // messages just handled may have set or ended timers. A negative delay means there is nothing to
  // wait for.
  void ArmTimer() {
    if (timerSource_) g_source_remove(timerSource_);
    timerSource_ = 0;
    const int delay = winbase::NextTimerDelay();
    if (delay >= 0) timerSource_ = g_timeout_add(static_cast<guint>(delay), &NativeFrontEnd::OnTimerDue, this);
  }

  // Our visible top-level windows that no dialog made (a video window) get a frame too.
  static BOOL AddWindow(HWND window, LPARAM self) {
    auto* frontEnd = reinterpret_cast<NativeFrontEnd*>(self);
    // Windows that already have a mirror are tested for here because emplace would be handed a
    // newly built Mirror even when the key exists.
    if (IsWindowVisible(window) && window != GetConsoleWindow() && !frontEnd->mirrors_.count(window)) {
      frontEnd->mirrors_.emplace(window, std::make_unique<Mirror>(window));
    }
    return TRUE;
  }

  // Adds mirrors for new windows first, then syncs each one. A mirror whose Sync answers false is
  // erased, and erase supplies the next iterator so the walk can go on.
  void SyncAll() {
    EnumWindows(&NativeFrontEnd::AddWindow, reinterpret_cast<LPARAM>(this));
    for (auto it = mirrors_.begin(); it != mirrors_.end();) {
      if (it->second->Sync()) {
        const bool visible = IsWindowVisible(it->first);
        wxDialog* frame = it->second->Frame();
        // A modal frame is left alone: ShowModal and EndModal decide when it is on screen.
        if (frame->IsShown() != visible && !frame->IsModal()) frame->Show(visible);
        ++it;
      } else {
        it = mirrors_.erase(it);
      }
    }
  }

  // Climbs from the owner to the nearest window that has a mirror, so a control inside a dialog
  // leads to that dialog's frame. Without one the application's top window serves, which may be
  // null.
  wxWindow* Parent(HWND owner) {
    for (HWND w = owner; w; w = GetParent(w)) {
      auto found = mirrors_.find(w);
      if (found != mirrors_.end()) return found->second->Frame();
    }
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  }

  // Fills only the fields that belong to the requested kind. The colour and font cases write their
  // fields even after a cancel, so callers must look at `ok` first.
  ui::ChooserAnswer ChooseOnUiThread(const ui::ChooserRequest& request) {
    ui::ChooserAnswer answer;
    wxWindow* parent = Parent(request.owner);
    switch (request.kind) {
      case ui::ChooserKind::kOpenFile:
      case ui::ChooserKind::kSaveFile: {
        const bool save = request.kind == ui::ChooserKind::kSaveFile;
        wxFileDialog chooser(parent, ToWx(request.title), wxEmptyString, ToWx(request.initial),
                             request.filter.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : ToWx(request.filter),
                             save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST));
        answer.ok = chooser.ShowModal() == wxID_OK;
        if (answer.ok) answer.path = chooser.GetPath().ToStdWstring();
        break;
      }
      case ui::ChooserKind::kFolder: {
        wxDirDialog chooser(parent, ToWx(request.title), ToWx(request.initial));
        answer.ok = chooser.ShowModal() == wxID_OK;
        if (answer.ok) answer.path = chooser.GetPath().ToStdWstring();
        break;
      }
      case ui::ChooserKind::kColour: {
        wxColourData data;
        // The colour has red in its lowest byte: 0x00FF8000 is split into red 0x00, green 0x80 and
        // blue 0xFF. RGB() packs the answer in the same order.
        data.SetColour(wxColour(request.colour & 0xFF, (request.colour >> 8) & 0xFF, (request.colour >> 16) & 0xFF));
        wxColourDialog chooser(parent, &data);
        answer.ok = chooser.ShowModal() == wxID_OK;
        const wxColour chosen = chooser.GetColourData().GetColour();
        answer.colour = RGB(chosen.Red(), chosen.Green(), chosen.Blue());
        break;
      }
      case ui::ChooserKind::kFont: {
        wxFontData data;
        data.SetInitialFont(
            wxFont(wxFontInfo(request.pointSize > 0 ? request.pointSize : 10).FaceName(ToWx(request.initial))));
        wxFontDialog chooser(parent, data);
        answer.ok = chooser.ShowModal() == wxID_OK;
        const wxFont chosen = chooser.GetFontData().GetChosenFont();
        answer.path = chosen.GetFaceName().ToStdWstring();
        answer.pointSize = chosen.GetPointSize();
        // Weights heavier than bold also count as bold, as the answer has just one flag for them.
        answer.bold = chosen.GetWeight() >= wxFONTWEIGHT_BOLD;
        answer.italic = chosen.GetStyle() == wxFONTSTYLE_ITALIC;
        break;
      }
    }
    return answer;
  }

  int wakeFd_;
  // Exists as the target of ScheduleSync's WM_NULL, which has no effect of its own beyond waking
  // the queue.
  HWND syncWindow_;
  guint wakeSource_ = 0;
  guint timerSource_ = 0;
  wxTimer surfaceTimer_;
  // Owns the native side of each top-level model window; child windows are reached through the
  // mirror of the window that contains them.
  std::map<HWND, std::unique_ptr<Mirror>> mirrors_;
  std::optional<int> quitCode_;
};

// Set from the end of a successful Start until Stop. The functions below test it, so they can be
// called outside that span.
std::unique_ptr<NativeFrontEnd> g_frontEnd;

// A text's size in a font of the model, as the screen draws it.
SIZE MeasureOnScreen(const ui::FontInfo& font, const std::wstring& text) {
  wxScreenDC dc;
  wxFontInfo info(font.pointSize);
  // Only the size and the style flags come from `font`; the face is fixed.
  info.FaceName("DejaVu Sans").Bold(font.bold).Italic(font.italic).Underlined(font.underline);
  dc.SetFont(wxFont(info));
  wxCoord width = 0, height = 0;
  dc.GetTextExtent(wxString(text.c_str()), &width, &height);
  return SIZE{width, height};
}

// The dialog font's extent of the 52 letters and its height, as the screen draws them.
void MeasureDialogFont() {
  wxScreenDC dc;
  dc.SetFont(NativeDialogFont(8));
  wxCoord width = 0, height = 0;
  dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &width, &height);
  // Hands over the summed width of all 52 letters, not the average per letter.
  ui::SetMeasuredFont(width, height);
}

}  // namespace

void ScheduleSync() {
  if (g_frontEnd) g_frontEnd->ScheduleSync();
}

bool DisplayAvailable() {
  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as no display.
  return display && *display;
}

bool Start(const char* program) {
  if (!DisplayAvailable()) {
    std::fprintf(stderr, "%s: no display (DISPLAY is not set); this program needs windows\n", program);
    return false;
  }
  // Static, so that the count and the argument vector outlive this call while wxWidgets runs.
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(program), nullptr};
  wxApp::SetInstance(new App);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "%s: the display %s could not be opened\n", program, std::getenv("DISPLAY"));
    return false;
  }
  wxInitAllImageHandlers();
  // Measuring needs a screen device context, so it has to follow the start of wxWidgets.
  MeasureDialogFont();
  ui::SetTextMeasurer(&MeasureOnScreen);
  ui::BindUiThread();
  // The constructor already drains the queue, so messages waiting at this point run before
  // SetFrontEnd installs the object and while g_frontEnd is still null.
  g_frontEnd = std::make_unique<NativeFrontEnd>();
  ui::SetFrontEnd(g_frontEnd.get());
  return true;
}

int RunMessageLoop() {
  if (!g_frontEnd) return -1;
  // WM_QUIT may have been drained before this call, by the constructor or inside a modal dialog.
  // Its message is gone from the queue by then, so a new loop would not see it.
  if (g_frontEnd->QuitCode()) return *g_frontEnd->QuitCode();
  wxGUIEventLoop loop;
  const int code = loop.Run();
  return g_frontEnd->QuitCode().value_or(code);
}

wxWindow* NativeWidgetOf(HWND window) { return g_frontEnd ? g_frontEnd->WidgetOf(window) : nullptr; }

// Uninstalls the front end before destroying it, so that the ui layer keeps no dangling pointer,
// and destroys the widgets before wxEntryCleanup ends the toolkit they belong to.
void Stop() {
  ui::SetFrontEnd(nullptr);
  g_frontEnd.reset();
  ui::UnbindUiThread();
  if (wxTheApp) {
    wxTheApp->OnExit();
    wxEntryCleanup();
  }
}

}  // namespace ui_wx
