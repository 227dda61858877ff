// The clip list's fixed parts: what happens when a clip ends (its behaviour,
// kept by the engine per clip), the behaviour popup's commands, the engine's
// codes for a clip the broadcast cannot take, and the list's pictures (the
// file kinds, one overlay per behaviour, the playing mark).
#pragma once

#include <array>
#include <string>

#include "ui/image_list.h"
#include "winbase/types.h"

namespace tavoran {

// ClipBehaviour and the popup "Popup_File_Behaviour": commands 32779 to 32783 in behaviour order.
inline constexpr int kClipBehaviourCount = 5;
inline constexpr std::array<const wchar_t*, kClipBehaviourCount> kClipBehaviourTexts = {
    L"Roll to Next Clip", L"Roll to First Clip", L"Back to Live Source", L"Loop Clip", L"Stop Broadcasting"};
inline constexpr WORD kCommandFirstBehaviour = 32779, kCommandLastBehaviour = 32783;
// The popup's disabled title entry.
inline constexpr WORD kCommandAtEnd = 32778;

// The engine's answers to "Clip.Add" for a clip without the audio or the video the broadcast needs.
inline constexpr LONG kClipAudioNotCompatible = static_cast<LONG>(0x8004025C),
                      kClipVideoNotCompatible = static_cast<LONG>(0x8004025D);

// The clip controls' ids besides the list and the move buttons.
namespace clipid {
inline constexpr int kAdd = 2511, kRemove = 2515, kLoad = 2528, kTime = 2529, kPlay = 2530, kStop = 2531, kSave = 2532;
}  // namespace clipid

// Small images: 0 video file, 1 audio file, 2 to 6 the behaviours' overlays (overlay behaviour + 1).
inline constexpr int kImageVideoFile = 0, kImageAudioFile = 1, kImageFirstOverlay = 2;
// 1 for a path ending in ".wma", ".mp3" or ".wav" (in any case), else 0.
int ClipImage(const std::wstring& path);
// The list's small image list (file kinds and overlays) and its state list (the playing mark).
HIMAGELIST MakeClipImages();
HIMAGELIST MakePlayingMarkImages();

// The pictures' colours (the screen tests look for them).
inline constexpr COLORREF kVideoFileColour = RGB(40, 110, 220), kAudioFileColour = RGB(40, 170, 70),
                          kPlayingMarkColour = RGB(250, 60, 200);
inline constexpr std::array<COLORREF, kClipBehaviourCount> kBehaviourColours = {
    RGB(255, 255, 255), RGB(255, 220, 0), RGB(230, 30, 30), RGB(0, 220, 230), RGB(255, 130, 0)};

}  // namespace tavoran
