// Captions of the program's message boxes.
#pragma once

namespace tavoran {

inline constexpr const wchar_t* kProgramMessageTitle = L"TCW4";
// The caption of the boxes the program shows without a title of their own.
inline constexpr const wchar_t* kDefaultMessageTitle = L"Tavoran";
inline constexpr const wchar_t* kNetworkErrorTitle = L"Network Request Error";

}  // namespace tavoran
