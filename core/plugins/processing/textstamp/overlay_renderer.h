// Drawing the overlay items into one frame: each item's bitmap is made when
// its render state has none (a text laid out, an image scaled) and blended
// at the item's place; a ticker shows the lines of its file one after the
// other, each entering at its edge and moving by the speed every frame.
// Runs on the streaming thread under the filter's receive lock; texts are
// laid out under the text layout's own lock.
#pragma once

#include <deque>
#include <memory>

#include "core/plugins/processing/textstamp/item_blend.h"
#include "core/plugins/processing/textstamp/overlay_item.h"
#include "mediakit/image_context.h"

namespace textstamp {

// Images of more than this many bytes (|stride| x height) are refused.
inline constexpr LONGLONG kMaxImageBytes = 256LL << 20;

// Whether AddImage and UpdateImage take these pixels.
bool IsAcceptableImage(const BYTE* pixels, LONG width, LONG height, LONG stride);
// Gives the item the image: the rows as the memory block they occupy (for a
// negative stride the block starts at pixels + stride x (height - 1)), its
// size, |stride| and |stride| / width bytes per pixel.
void StoreImage(OverlayItem& item, const BYTE* pixels, LONG width, LONG height, LONG stride);

// Draws every item in order into the frame (later items over earlier ones).
void DrawItems(const FrameView& frame, std::deque<std::unique_ptr<OverlayItem>>& items, mediakit::ImageContext& images);

}  // namespace textstamp
