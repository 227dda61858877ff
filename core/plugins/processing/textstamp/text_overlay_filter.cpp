/*
 * Keeps an ordered list of overlay items and has them blended into the video frames that pass
 * through. The IOrvaTextOverlay methods take m_csReceive before anything else, so a change lands
 * between two frames and the next Transform sees it whole. An index handed out by AddText or
 * AddImage leads back to its item through ItemAt until ClearItems empties the list. Transform
 * first takes over a type change carried by the sample, then works out the frame's geometry from
 * the output pin's type and passes frame and items to DrawItems. A frame it cannot interpret goes
 * on undrawn.
 */
#include "core/plugins/processing/textstamp/text_overlay_filter.h"

#include <cwchar>
#include <new>

#include "common/registry_settings.h"
#include "core/plugins/processing/textstamp/overlay_renderer.h"
#include "core/plugins/processing/textstamp/text_layout.h"
#include "strmbase/page_support.h"

namespace {

using textstamp::OverlayItem;

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\orvantis\\VideoOverlay";

// The colours AddText takes from the registry, with the given ones as defaults.
struct ColourSetting {
  const wchar_t* value;
  COLORREF OverlayItem::*field;
};
// A row pairs a registry value name with the item field it replaces, so the one loop in AddText
// serves them all.
constexpr ColourSetting kColourSettings[] = {
    {L"TextColor", &OverlayItem::textColor},
    {L"TextColorBack", &OverlayItem::backColor},
};

// The output pin: the in-place pin with the overlay's answer to QueryAccept.
class CTextOverlayOutputPin : public CTransInPlaceOutputPin {
 public:
  CTextOverlayOutputPin(CTextOverlayFilter* filter, HRESULT* result)
      : CTransInPlaceOutputPin(L"Text overlay output pin", filter, result, L"Output"), overlay_(filter) {}

  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override { return overlay_->QueryAcceptOnOutput(type); }

 private:
  // Borrowed: the filter creates this pin in GetPin and passes itself in.
  CTextOverlayFilter* const overlay_;
};

// The font with its face name cut to the longest an item keeps and ended.
LOGFONTW KeptFont(const LOGFONTW& font) {
  LOGFONTW kept = font;
  // The scan is bounded because a caller's face name may fill its array without a terminator. The
  // terminator can land at index kMaxFaceNameLength, so that constant must stay below the array's
  // size.
  const size_t length = wcsnlen(kept.lfFaceName, textstamp::kMaxFaceNameLength);
  kept.lfFaceName[length] = L'\0';
  return kept;
}

// Only the width of `wrap` counts: {10, 5, 210, 50} wraps at 200 pixels. The result starts at 0, 0
// whatever the position of `wrap`.
RECT MeasuredRect(const OverlayItem& item, const RECT& wrap) {
  const textstamp::TextExtent extent = textstamp::MeasureText(item.text, item.font, textstamp::WrapWidthOf(wrap));
  return RECT{0, 0, extent.width, extent.height};
}

// An empty text counts as no text here, so MeasureText leaves the caller's rect alone for it, as
// it does for an image.
bool IsTextItem(const OverlayItem& item) { return !item.isImage && !item.text.empty(); }

}  // namespace

CUnknown* CTextOverlayFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CTextOverlayFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

// The final `true` tells the base class that Transform changes the sample's data in place.
CTextOverlayFilter::CTextOverlayFilter(IUnknown* outer, HRESULT* result)
    : CTransInPlaceFilter(nullptr, outer, CLSID_OrvaTextOverlay, result, true) {}

HRESULT CTextOverlayFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // The casts choose the base whose method table the caller will use; a plain `this` would be
  // ambiguous among the bases that derive from IUnknown.
  if (iid == IID_IOrvaTextOverlay) return GetInterface(static_cast<IOrvaTextOverlay*>(this), object);
  if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* CTextOverlayFilter::GetPin(int n) {
  // One test covers both pins, so code that finds m_pInput set may also use m_pOutput. The output
  // pin needs its own class to route QueryAccept to QueryAcceptOnOutput.
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new CTransInPlaceInputPin(L"Text overlay input pin", this, &hr, L"Input");
    m_pOutput = new CTextOverlayOutputPin(this, &hr);
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CTextOverlayFilter::GetPages(CAUUID* pages) {
  return GetSinglePropertyPage(CLSID_OrvaTextOverlayPropertyPage, pages);
}

// The pointer is good only while the caller keeps the receive lock, because ClearItems destroys
// the items.
OverlayItem* CTextOverlayFilter::ItemAt(LONG index) {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

HRESULT CTextOverlayFilter::AddText(const wchar_t* text, BOOL scrolling, LOGFONTW font, COLORREF textColor,
                                    COLORREF backColor, LONG* index) {
  CAutoLock lock(&m_csReceive);
  if (!text) return E_INVALIDARG;
  auto item = std::make_unique<OverlayItem>();
  // A text longer than kMaxTextLength characters is cut there, and the scan reads no further than
  // that.
  item->text.assign(text, wcsnlen(text, textstamp::kMaxTextLength));
  item->scrolling = scrolling != FALSE;
  item->font = KeptFont(font);
  item->textColor = textColor;
  item->backColor = backColor;
  // The field's current colour goes in as the default, so a missing registry value keeps the
  // caller's colour. The registry is read at each AddText; a later change there leaves items
  // already in the list as they are.
  for (const ColourSetting& setting : kColourSettings) {
    (*item).*setting.field =
        static_cast<COLORREF>(getRegistryKey(kSettingsKey, setting.value, static_cast<int>((*item).*setting.field)));
  }
  // Measuring has to follow the text and font assignments, since it reads both, and it takes the
  // wrap width from the rect the new item starts with.
  item->rect = MeasuredRect(*item, item->rect);
  item->rememberedRect = item->rect;
  items_.push_back(std::move(item));
  if (index) *index = static_cast<LONG>(items_.size() - 1);
  return S_OK;
}

HRESULT CTextOverlayFilter::AddImage(const BYTE* pixels, LONG width, LONG height, LONG stride, BOOL usePixelAlpha,
                                     LONG* index) {
  CAutoLock lock(&m_csReceive);
  // Checked before an item exists, so a refused image leaves the list unchanged and StoreImage
  // gets only accepted dimensions.
  if (!textstamp::IsAcceptableImage(pixels, width, height, stride)) return E_INVALIDARG;
  auto item = std::make_unique<OverlayItem>();
  item->isImage = true;
  item->usePixelAlpha = usePixelAlpha != FALSE;
  textstamp::StoreImage(*item, pixels, width, height, stride);
  item->rect = RECT{0, 0, width, height};
  item->rememberedRect = item->rect;
  items_.push_back(std::move(item));
  if (index) *index = static_cast<LONG>(items_.size() - 1);
  return S_OK;
}

HRESULT CTextOverlayFilter::ClearItems() {
  CAutoLock lock(&m_csReceive);
  items_.clear();
  return S_OK;
}

HRESULT CTextOverlayFilter::GetItemCount(LONG* count) {
  CAutoLock lock(&m_csReceive);
  if (!count) return E_INVALIDARG;
  *count = static_cast<LONG>(items_.size());
  return S_OK;
}

HRESULT CTextOverlayFilter::SetItemAlpha(LONG index, double alpha) {
  CAutoLock lock(&m_csReceive);
  OverlayItem* item = ItemAt(index);
  // Written as a negated range test so that NaN is refused too: each comparison with NaN is false,
  // while `alpha < 0.0 || alpha > 1.0` would let it through.
  if (!item || !(alpha >= 0.0 && alpha <= 1.0)) return E_INVALIDARG;
  item->alpha = alpha;
  return S_OK;
}

HRESULT CTextOverlayFilter::SetItemScrollSpeed(LONG index, double speed) {
  CAutoLock lock(&m_csReceive);
  OverlayItem* item = ItemAt(index);
  if (!item) return E_INVALIDARG;
  item->scrollSpeed = speed;
  return S_OK;
}

HRESULT CTextOverlayFilter::SetItemSkipColor(LONG index, COLORREF colour) {
  CAutoLock lock(&m_csReceive);
  OverlayItem* item = ItemAt(index);
  if (!item) return E_INVALIDARG;
  // Swaps red and blue, turning 0x00BBGGRR into 0x00RRGGBB, and drops the top byte. For example
  // 0x00FF8000 (blue FF, green 80, red 00) is stored as 0x000080FF.
  item->skipColor = (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  return S_OK;
}

HRESULT CTextOverlayFilter::SetItemRect(LONG index, LONG left, LONG top, LONG right, LONG bottom) {
  CAutoLock lock(&m_csReceive);
  OverlayItem* item = ItemAt(index);
  if (!item) return E_INVALIDARG;
  item->rect = RECT{left, top, right, bottom};
  // The remembered copy is what UpdateImage restores, so both rects must change together here.
  item->rememberedRect = item->rect;
  item->renderState.invalid = true;
  return S_OK;
}

HRESULT CTextOverlayFilter::GetItemRect(LONG index, RECT* rect) {
  CAutoLock lock(&m_csReceive);
  if (!rect) return E_POINTER;
  const OverlayItem* item = ItemAt(index);
  if (!item) return E_INVALIDARG;
  *rect = item->rect;
  return S_OK;
}

HRESULT CTextOverlayFilter::MeasureText(LONG index, RECT* rect) {
  CAutoLock lock(&m_csReceive);
  if (!rect) return E_POINTER;
  const OverlayItem* item = ItemAt(index);
  if (!item) return E_INVALIDARG;
  // The rect is both input and output: its width is read for wrapping before the measured extent
  // overwrites it.
  if (IsTextItem(*item)) *rect = MeasuredRect(*item, *rect);
  return S_OK;
}

HRESULT CTextOverlayFilter::GetVideoSize(LONG* width, LONG* height) {
  CAutoLock lock(&m_csReceive);
  if (!width || !height) return E_POINTER;
  const std::optional<textstamp::FrameGeometry> geometry = ConnectedGeometry();
  if (!geometry) return VFW_E_NOT_CONNECTED;
  *width = geometry->width;
  *height = geometry->height;
  return S_OK;
}

HRESULT CTextOverlayFilter::UpdateImage(LONG index, const BYTE* pixels, LONG width, LONG height, LONG stride) {
  CAutoLock lock(&m_csReceive);
  OverlayItem* item = ItemAt(index);
  if (!item || !item->isImage || !textstamp::IsAcceptableImage(pixels, width, height, stride)) return S_OK;
  textstamp::StoreImage(*item, pixels, width, height, stride);
  // The new pixels' size does not alter the placement: an image added at 100 x 50 and updated with
  // 200 x 100 pixels is still shown in 100 x 50, unless SetItemRect has placed it elsewhere.
  item->rect = item->rememberedRect;
  item->renderState.invalid = true;
  return S_OK;
}

std::optional<textstamp::FrameGeometry> CTextOverlayFilter::ConnectedGeometry() {
  if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) return std::nullopt;
  return textstamp::FrameGeometryOf(m_pOutput->CurrentMediaType());
}

HRESULT CTextOverlayFilter::CheckInputType(const CMediaType* in) {
  if (!in) return E_POINTER;
  if (in->majortype != MEDIATYPE_Video || in->subtype != MEDIASUBTYPE_RGB32 || !in->bFixedSizeSamples ||
      !in->pbFormat || in->cbFormat == 0) {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT CTextOverlayFilter::QueryAcceptOnOutput(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  if (!m_pInput || !m_pInput->IsConnected()) return S_FALSE;
  CAutoLock lock(&m_csReceive);
  if (CheckInputType(static_cast<const CMediaType*>(type)) != S_OK) return S_FALSE;
  // Frames are changed in place and leave in the format they arrived in, so a type proposed
  // downstream is usable only if the upstream pin can deliver it.
  return m_pInput->GetConnected()->QueryAccept(type);
}

bool CTextOverlayFilter::TakeSampleType(IMediaSample* sample) {
  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) != S_OK || !changed) return true;
  // The sample hands over an allocated type that the caller must free, so it is copied first and
  // released before the check can return early.
  const CMediaType type(*changed);
  DeleteMediaType(changed);
  if (CheckInputType(&type) != S_OK) return false;
  // Both pins take the type because input and output share one buffer; Transform and
  // ConnectedGeometry then read the new frame size from the output pin.
  m_pInput->SetMediaType(&type);
  m_pOutput->SetMediaType(&type);
  return true;
}

// Returns S_OK on every path, so a bad type, pointer or geometry costs only the overlay on that
// frame and the stream keeps running.
HRESULT CTextOverlayFilter::Transform(IMediaSample* sample) {
  if (!TakeSampleType(sample)) return S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return S_OK;
  // Worked out anew for each frame, after TakeSampleType, because that call may just have changed
  // the size or row order.
  const std::optional<textstamp::FrameGeometry> geometry = textstamp::FrameGeometryOf(m_pOutput->CurrentMediaType());
  if (!geometry) return S_OK;
  const std::optional<textstamp::FrameView> frame = textstamp::FrameViewOf(*geometry, data, sample->GetSize());
  if (frame) textstamp::DrawItems(*frame, items_, images_);
  return S_OK;
}
