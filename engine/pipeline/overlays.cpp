// The overlay items: what each slot's source is (a text, a text file's first
// line, a picture file or a web picture), the font, colours and placement of
// its item, and the item table kept in step with the overlay filter's items.
//
// Threads: the host's thread, the building thread (SetupOverlay under
// m_graphLock) and the overlay refresh thread (RefreshOverlayItem through
// SetConfig). Each entry point takes m_configLock, then m_overlayLock, which
// guards the slots, the item table, the filter's interface and the picture;
// the filter's methods take its receive lock inside them.
#include <algorithm>
#include <cwctype>

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/util/ht_check.h"
#include "engine/util/private_folder.h"
#include "winbase/text.h"

namespace engine {
namespace {

constexpr std::size_t kShownTextLength = 1023;
constexpr std::size_t kFileLineLength = 199;
constexpr std::size_t kFirstLineReadLimit = 1 << 20;
// COLORREF keeps red in its low byte, so this is red 255, green 153, blue 0: an orange.
constexpr COLORREF kDefaultOverlayTextColor = 0x0099FF;
constexpr wchar_t kOverlayFontKey[] = L"SOFTWARE\\orvantis\\castengine";

bool SameLetterNoCase(wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); }

bool EndsWithNoCase(const std::wstring& text, std::wstring_view ending) {
  // The size test must come first: with a text shorter than the ending, the start iterator would
  // lie before the text.
  return text.size() >= ending.size() &&
         std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    SameLetterNoCase);
}

bool StartsWithNoCase(const std::wstring& text, std::wstring_view start) {
  return text.size() >= start.size() && std::equal(start.begin(), start.end(), text.begin(), SameLetterNoCase);
}

bool IsPictureSource(const std::wstring& source) {
  return EndsWithNoCase(source, L".bmp") || EndsWithNoCase(source, L".png") || EndsWithNoCase(source, L".jpg");
}

bool IsWebSource(const std::wstring& source) { return StartsWithNoCase(source, L"http://"); }

// The first line of a regular text file (without its line break), or nothing
// when the file cannot be read; opened without blocking.
std::optional<std::wstring> FirstLineOfFile(const std::wstring& path) {
  const auto bytes = ReadRegularFile(path, kFirstLineReadLimit);
  if (!bytes) return std::nullopt;
  // Without a line feed, find gives the end and all the bytes read form the line. A file holding
  // "Hello", CR, LF, "World" gives "Hello" once the CR is dropped below.
  std::string line(bytes->begin(), std::find(bytes->begin(), bytes->end(), BYTE('\n')));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::wstring text = winbase::ToWide(line);
  // Cut after the conversion, so the limit counts wide characters and not the file's bytes.
  if (text.size() > kFileLineLength) text.resize(kFileLineLength);
  return text;
}

LOGFONTW OverlayFont(int size) {
  LOGFONTW font{};
  font.lfWeight = 400;
  font.lfOutPrecision = 7;
  font.lfClipPrecision = 2;
  font.lfQuality = 4;
  font.lfPitchAndFamily = 0x10;
  std::wstring face = L"Arial";
  wchar_t stored[100] = {};
  if (getRegistryKey(kOverlayFontKey, L"FontName", stored, sizeof stored, nullptr) == 0 && stored[0]) face = stored;
  // LF_FACESIZE counts the terminating null, so a name may fill one character less. The copy below
  // writes no null itself: it relies on this cut and on the zeroed structure.
  if (face.size() >= LF_FACESIZE) {
    orvaDbgLog(TRACE, 1, L"Overlay Font name cut to %d characters: %s", LF_FACESIZE - 1, face.c_str());
    face.resize(LF_FACESIZE - 1);
  }
  std::copy(face.begin(), face.end(), font.lfFaceName);
  // A negative height asks for the character height without the internal leading; a size of 0 or
  // less leaves lfHeight at 0, the font mapper's default.
  if (size > 0) font.lfHeight = -size;
  orvaDbgLog(TRACE, 1, L"Overlay Font %s / %d", font.lfFaceName, size);
  return font;
}

// The item's rectangle for position `mode` on a W x H capture (modes as the
// VideoEffect property names them; 5 places by the slot's origin).
RECT PlaceOverlayItem(int mode, int width, int height, int w, int h, const int slotRect[4]) {
  // Modes 2 to 4 and the default keep a margin of one twentieth of the picture. On 1920 x 1080, a
  // 200 x 50 item in mode 2 gets left 1824 - 200 = 1624 and top 1026 - 50 = 976.
  RECT r{};
  switch (mode) {
    case 2:
      r.left = 19 * width / 20 - w;
      r.top = 19 * height / 20 - h;
      break;
    case 3:
      r.left = width / 20;
      r.top = height / 20;
      break;
    case 4:
      r.left = 19 * width / 20 - w;
      r.top = height / 20;
      break;
    case 5:
      r.left = slotRect[0];
      // The slot's second value counts upwards from the bottom edge to the item's lower side:
      // height 1080, value 100 and an item 50 high give top 930.
      r.top = height - slotRect[1] - h;
      break;
    default:
      // The lower left corner, which also serves modes without a case of their own.
      r.left = width / 20;
      r.top = 19 * height / 20 - h;
      break;
  }
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

// The download's file name: the text after the last "/" without its query;
// nothing when that is empty, "." or "..".
std::optional<std::wstring> DownloadFileName(const std::wstring& address) {
  const std::size_t slash = address.rfind(L'/');
  if (slash == std::wstring::npos) return std::nullopt;
  std::wstring name = address.substr(slash + 1);
  // With no query or fragment, find_first_of gives npos and the name stays whole;
  // "pics/logo.png?v=2" gives "logo.png".
  name = name.substr(0, name.find_first_of(L"?#"));
  if (name.empty() || name == L"." || name == L"..") return std::nullopt;
  return SafeFileName(name);
}

}  // namespace

// Only stores the text; the filter's items change when the slot is next configured, by
// SetupOverlay for instance.
void CGraphBuilder::SetOverlayText(int slot, const std::wstring& text) {
  if (slot < 0 || slot >= kOverlaySlots) return;
  COwnedLockGuard config(m_configLock);
  std::lock_guard guard(m_overlayLock);
  m_overlayText[slot] = text;
  // The count is the highest slot set plus one, not the number of texts: setting slot 2 first
  // gives 3, and the empty slots 0 and 1 are passed over by ConfigureOverlayItem.
  m_overlayTextCount = std::max(m_overlayTextCount, slot + 1);
}

std::wstring CGraphBuilder::OverlayText(int slot) {
  if (slot < 0 || slot >= kOverlaySlots) return {};
  std::lock_guard guard(m_overlayLock);
  return m_overlayText[slot];
}

int CGraphBuilder::OverlayTextCount() {
  std::lock_guard guard(m_overlayLock);
  return m_overlayTextCount;
}

// Pictures are filed under their source, but texts under the text shown: the item of a text file
// is found by its displayed line, not by its path.
int CGraphBuilder::GetIndexOfOverlay(const std::wstring& source) {
  std::lock_guard guard(m_overlayLock);
  const auto found = m_overlayItems.find(source);
  return found == m_overlayItems.end() ? -1 : found->second;
}

void CGraphBuilder::ClearOverlaySlots() {
  std::lock_guard guard(m_overlayLock);
  for (std::wstring& text : m_overlayText) text.clear();
  m_overlayTextCount = 0;
  m_overlaySlots.clear();
}

// The slot texts stay, so that a later SetupOverlay can create the items again on a new filter.
void CGraphBuilder::ReleaseOverlay() {
  std::lock_guard guard(m_overlayLock);
  m_pOverlayControl.Release();
  m_overlayItems.clear();
  m_overlayPicture.reset();
}

// The caller holds m_overlayLock. The table is emptied together with the filter's items, because
// the indices it holds would otherwise name items that are gone.
void CGraphBuilder::ClearOverlayItems() {
  if (m_pOverlayControl) m_pOverlayControl->ClearItems();
  m_overlayItems.clear();
}

// Adds the overlay filter behind the current tail of the video chain, then creates the items from
// the stored slots. On success tail and tailName name the overlay, so the next filter connects to
// it; on failure both stay as they were.
HRESULT CGraphBuilder::SetupOverlay(IBaseFilter* overlay, std::wstring& tailName, CComPtr<IBaseFilter>& tail,
                                    bool plainConnect) {
  orvaDbgLog(TRACE, 1, L"Connecting Video Overlay...");
  HRESULT hr = AddFilter(overlay, L"Text overlay");
  if (FAILED(hr)) return hr;
  if (plainConnect) {
    hr = ConnectFilters(tail, overlay, false, L"connect %s -> Text overlay", tailName.c_str());
  } else {
    hr =
        ConnectFiltersWithOptionalColorspaceConverter(nullptr, tail, overlay, false, tailName.c_str(), L"Text overlay");
  }
  if (FAILED(hr)) return hr;
  {
    // The inner block releases m_graphPointersLock before the configuration and overlay locks are
    // taken.
    std::lock_guard pointers(m_graphPointersLock);
    m_graph.m_pTextOverlay = overlay;
  }
  COwnedLockGuard config(m_configLock);
  std::lock_guard guard(m_overlayLock);
  // The query leaves the pointer empty when the filter lacks this interface; the slots below then
  // create nothing, since ConfigureOverlayItem returns early.
  CComQIPtr<IOrvaTextOverlay> control(overlay);
  m_pOverlayControl = control;
  ClearOverlayItems();
  const int mode = Setting(&EngineSettings::m_videoEffect);
  for (int slot = 0; slot < m_overlayTextCount; ++slot) ConfigureOverlayItem(mode, m_overlayText[slot], slot);
  tail = overlay;
  tailName = L"Text overlay";
  return hr;
}

// A null text means the slot's stored text, while an empty text stays empty and ends in -1. A text
// given here is shown but not stored in the slot.
int CGraphBuilder::ConfigureVideoOverlay(int mode, const wchar_t* text, int slot) {
  COwnedLockGuard config(m_configLock);
  std::lock_guard guard(m_overlayLock);
  std::wstring source = text ? text : L"";
  if (!text && slot >= 0 && slot < kOverlaySlots) source = m_overlayText[slot];
  return ConfigureOverlayItem(mode, source, slot);
}

// A picture from the web, downloaded into the engine's private folder: the
// path it was stored under, or nothing.
std::optional<std::wstring> CGraphBuilder::DownloadOverlayPicture(const std::wstring& address) {
  const std::optional<std::wstring> name = DownloadFileName(address);
  const std::wstring folder = EnginePrivateFolder();
  if (!name || folder.empty()) {
    orvaDbgLog(TRACE, 1, L"Overlay: no file name to download %s", HtCheckLogForm(address).c_str());
    return std::nullopt;
  }
  std::wstring path = folder + *name;
  if (FAILED(HtCheckGet(address, path, 1))) return std::nullopt;
  return path;
}

// Finds or creates the item for one source, then places it. The callers hold m_configLock and
// m_overlayLock. The result is -1 for an empty source and 0 otherwise, also when no item came
// about, so 0 is no proof that something is shown.
int CGraphBuilder::ConfigureOverlayItem(int mode, const std::wstring& givenSource, int slot) {
  std::wstring source = givenSource;
  // Stands before the test for an empty source, so mode 0 removes the items even when there is no
  // text.
  if (mode == 0 && m_pOverlayControl) ClearOverlayItems();
  if (source.empty()) return -1;
  bool picture = IsPictureSource(source);
  const bool file = picture || EndsWithNoCase(source, L".txt");
  const bool ownAlpha = EndsWithNoCase(source, L".png");
  const bool web = IsWebSource(source);
  if (!m_pOverlayControl) return 0;
  orvaDbgLog(TRACE, 1, L"Overlay: text=%d, file=%d - %s", !picture, file, source.c_str());
  if (mode <= 0) return 0;
  LONG index = -1;
  if (picture) {
    m_overlayPicture.reset();
    if (web) {
      if (const auto path = DownloadOverlayPicture(source)) m_overlayPicture = LoadOverlayPicture(*path);
    } else {
      m_overlayPicture = LoadOverlayPicture(source);
    }
    if (m_overlayPicture) {
      orvaDbgLog(TRACE, 1, L"loaded bitmap file %s", source.c_str());
      // A source already in the table keeps its item and is only placed again below, so
      // configuring it twice does not add a second image.
      if (const auto found = m_overlayItems.find(source); found != m_overlayItems.end()) {
        index = found->second;
      } else if (SUCCEEDED(m_pOverlayControl->AddImage(m_overlayPicture->Top(), m_overlayPicture->width,
                                                       m_overlayPicture->height, m_overlayPicture->Pitch(), ownAlpha,
                                                       &index))) {
        m_overlayItems[source] = index;
      }
    } else {
      // The source is outside text: logged as an argument, never as the format.
      orvaDbgLog(ERROR, 0, L"%s", source.c_str());
      // A picture that did not load continues as text. Since file is still true, the branch below
      // tries to read the source as a text file, and shows the "cannot load file" text if that
      // fails too.
      picture = false;
    }
  }
  const EngineSettings s = Settings();
  // In the settings -1 means no colour was chosen: the back colour then starts from 0, black, and
  // the text colour from kDefaultOverlayTextColor.
  const COLORREF backColor = static_cast<COLORREF>(
      InternalConfig(L"OverlayBackColor", s.m_overlayBackgroundColor == -1 ? 0 : s.m_overlayBackgroundColor));
  const COLORREF textColor = static_cast<COLORREF>(
      InternalConfig(L"OverlayTextColor",
                     s.m_overlayTextColor == -1 ? static_cast<int>(kDefaultOverlayTextColor) : s.m_overlayTextColor));
  const int width = s.m_videoWidth[0];
  const int height = s.m_videoHeight[0];
  if (!picture) {
    std::wstring shown = source;
    if (file) {
      if (const auto line = FirstLineOfFile(source)) {
        shown = *line;
      } else {
        shown = L"cannot load file: " + source;
      }
    }
    if (shown.size() > kShownTextLength) shown.resize(kShownTextLength);
    // One twentieth of the capture height, but at least 26: a height of 1080 gives 54, while 480
    // would give 24 and is raised to 26.
    const LOGFONTW font = OverlayFont(InternalConfig(L"FontSize", std::max(height / 20, 26)));
    // The key is the text as shown, after the cut. Equal texts in two slots therefore share one
    // item, and the slot configured last decides its place. A found item keeps the font and
    // colours it was created with.
    if (const auto found = m_overlayItems.find(shown); found != m_overlayItems.end()) {
      index = found->second;
    } else if (SUCCEEDED(m_pOverlayControl->AddText(shown.c_str(), FALSE, font, textColor, backColor, &index))) {
      m_overlayItems[shown] = index;
    }
  }
  // Still -1 when the filter refused the new item; there is nothing to place then.
  if (index < 0) return 0;
  static constexpr int kUnsetRect[4] = {-1, -1, -1, -1};
  const int* slotRect = slot >= 0 && slot < kOverlaySlots ? s.m_overlayItemRect[slot] : kUnsetRect;
  RECT measured{0, 0, 100, 100};
  // The slot's rectangle gives the size only when all four values are set: 100, 50, 400, 150 gives
  // 300 x 100. A single -1 makes it count as unset.
  if (std::none_of(slotRect, slotRect + 4, [](int v) { return v == -1; })) {
    measured = RECT{0, 0, slotRect[2] - slotRect[0], slotRect[3] - slotRect[1]};
  } else if (picture) {
    m_pOverlayControl->GetItemRect(index, &measured);
  }
  m_pOverlayControl->MeasureText(index, &measured);
  RECT placed =
      PlaceOverlayItem(mode, width, height, measured.right - measured.left, measured.bottom - measured.top, slotRect);
  placed.left = InternalConfig(L"OverlayLeft", placed.left);
  placed.top = InternalConfig(L"OverlayTop", placed.top);
  orvaDbgLog(TRACE, 1, L"OverlayPosition: %d,%d - %d,%d", placed.left, placed.top, placed.right, placed.bottom);
  m_pOverlayControl->SetItemRect(index, placed.left, placed.top, placed.right, placed.bottom);
  m_pOverlayControl->SetItemAlpha(index, s.m_overlayAlpha);
  // The overlay switches its colour key on at every SetItemSkipColor call,
  // whatever the value: without a skip colour the item keeps its default (no
  // key), so a black text or the black back colour is not keyed away.
  if (s.m_overlaySkipColor != -1)
    m_pOverlayControl->SetItemSkipColor(index, static_cast<COLORREF>(s.m_overlaySkipColor));
  return 0;
}

// Replaces the pixels of a picture item that already exists; its index, place and alpha are not
// touched. A source without an item is ignored.
void CGraphBuilder::RefreshOverlayItem(const std::wstring& source) {
  COwnedLockGuard config(m_configLock);
  std::lock_guard guard(m_overlayLock);
  const auto found = m_overlayItems.find(source);
  if (found == m_overlayItems.end() || !m_pOverlayControl) return;
  m_overlayPicture.reset();
  if (IsWebSource(source)) {
    if (const auto path = DownloadOverlayPicture(source)) m_overlayPicture = LoadOverlayPicture(*path);
  } else {
    m_overlayPicture = LoadOverlayPicture(source);
  }
  // After a failed download or load the filter is not called, so the item keeps the image it had.
  if (!m_overlayPicture) return;
  orvaDbgLog(TRACE, 0, L"refresh bitmap file %s", source.c_str());
  m_pOverlayControl->UpdateImage(found->second, m_overlayPicture->Top(), m_overlayPicture->width,
                                 m_overlayPicture->height, m_overlayPicture->Pitch());
}

// Stores the mode, which SetupOverlay reads at the next build, and applies it to the items of a
// running overlay.
int CGraphBuilder::SetVideoEffect(int mode) {
  LoadSettingsOnFirstUse();
  UpdateSettings([&](EngineSettings& s) { s.m_videoEffect = mode; });
  COwnedLockGuard config(m_configLock);
  std::lock_guard guard(m_overlayLock);
  if (mode == 5) {
    LONG count = 0;
    // Mode 5 handles all slots, each by its own rectangle, but only while the filter has no items;
    // existing items are not placed again here.
    if (m_pOverlayControl && SUCCEEDED(m_pOverlayControl->GetItemCount(&count)) && count == 0) {
      for (int slot = 0; slot < m_overlayTextCount; ++slot) ConfigureOverlayItem(5, m_overlayText[slot], slot);
    }
    return 0;
  }
  // The other modes place slot 0 only. A count of 0 becomes 1 so that a later SetupOverlay visits
  // that slot. With exactly one slot the old item is dropped and made anew; with more, the other
  // slots' items stay, except in mode 0, which clears them all in ConfigureOverlayItem.
  if (m_overlayTextCount == 0) {
    m_overlayTextCount = 1;
  } else if (m_overlayTextCount == 1) {
    m_overlaySlots.clear();
    ClearOverlayItems();
  }
  m_overlaySlots[m_overlayText[0]] = 0;
  ConfigureOverlayItem(mode, m_overlayText[0], 0);
  return 0;
}

}  // namespace engine
