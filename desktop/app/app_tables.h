// The program's fixed tables: the bitrate choices of the two bitrate lists and
// the example destinations the destination history list starts with (and
// which are never added to the stored history).
#pragma once

#include <array>
#include <string>

namespace tavoran {

inline constexpr std::array<const wchar_t*, 8> kVideoBitrateChoices = {L"128 K", L"256 K",  L"384 K",  L"512 K",
                                                                       L"768 K", L"1024 K", L"1500 K", L"2 M"};
inline constexpr std::array<const wchar_t*, 9> kAudioBitrateChoices = {L"24 K",  L"32 K",  L"56 K",  L"64 K", L"96 K",
                                                                       L"128 K", L"160 K", L"192 K", L"256 K"};

// The device-list texts of a capture card's own capture filter (video source
// 110) and of its audio (audio source 110).
inline constexpr std::array<const wchar_t*, 3> kCardVideoNames = {
    L"Elgato Game Capture HD", L"Elgato Game Capture HD 1080", L"Elgato Game Capture HD 720"};
inline constexpr const wchar_t* kCardAudioName = L"Elgato Game Capture HD (Audio)";

inline constexpr int kExampleDestinationSlots = 13;
inline constexpr int kExampleDestinationLength = 128;

// Slots 0 to 3 filled (hosts from the build settings), the rest empty.
const std::array<std::wstring, kExampleDestinationSlots>& ExampleDestinations();

// The page the "Support" command and the About box's link open (build settings).
const wchar_t* SupportPageUrl();
const wchar_t* AboutLinkUrl();

}  // namespace tavoran
