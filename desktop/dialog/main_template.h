// The main dialog's template (102): caption, size, font and every control
// the dialog's code addresses, with the labels and the two banner bitmaps.
#pragma once

#include <array>

#include "ui/dialogs.h"

namespace tavoran {

inline constexpr DWORD WS_EX_TRANSPARENT = 0x20;

// Control ids the dialog's code names.
namespace id {
inline constexpr int kBroadcast = 1001, kPreview = 1006, kStop = 1007, kConnect = 1008, kNewEvent = 1013,
                     kProfileLoad = 1031, kProfileSave = 1032, kProfileText = 1033, kStatus = 1043,
                     kBandwidthCheck = 1047, kLastEvent = 1049, kExit = 1054, kOptions = 1058,
                     kDestinationHistory = 1501, kOutputFormat = 1503, kSecondVideoLabel = 1513, kSecondVideo = 1514,
                     kMixingMode = 1524, kOverlayText = 1530, kClipList = 2001, kCaptureSize = 2021,
                     kVideoBitrate = 2022, kScale = 2025, kAudioBitrate = 2026, kVideoDevice = 2027,
                     kAudioDevice = 2028, kScaleWidth = 2032, kScaleHeight = 2033, kVideoMixing = 2034, kMute = 2035,
                     kFrameRate = 2037, kOverlay = 2039, kOverlayRefreshList = 2024, kFileSource = 20310,
                     kClipMoveUp = 2512, kClipMoveDown = 2513, kSignIn = 2514, kEventName = 2516, kEventType = 2517,
                     kOnAir = 2519, kArchiving = 2520, kLevelBar0 = 2522, kLevelBar1 = 2523, kMeter0 = 2524,
                     kMeter1 = 2525, kDeviceSettings = 2534;
// The overlay position buttons 1550 to 1555 (hidden with the panel).
inline constexpr int kOverlayPositionFirst = 1550, kOverlayPositionLast = 1555;
}  // namespace id

// The options panel: the first 39 ids (through the clip list) while file
// streaming is not allowed, all 48 otherwise.
inline constexpr std::array<int, 48> kOptionsPanelIds = {
    2027, 2021, 2037, 2022, 2025, 2032, 2033, 2039, 1530, 2013, 2029, 2024, 20311, 2034, 1514, 2028,
    2026, 2035, 2003, 2004, 2038, 2005, 2006, 2007, 2010, 2011, 2012, 2020, 2023,  1513, 2009, 2002,
    2008, 2040, 1556, 1557, 1558, 1559, 2001, 2511, 2512, 2513, 2515, 2530, 2531,  2529, 2528, 2532};
inline constexpr size_t kOptionsPanelWithoutClips = 39;

const ui::DialogTemplate& MainDialogTemplate();

}  // namespace tavoran
