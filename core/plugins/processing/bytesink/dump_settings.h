// The dump filter's registry settings under "SOFTWARE\Orvantis\DshowDump",
// read afresh at each open (and "CanBlock" at each query), as one table.
#pragma once

#include <array>

#include "common/settings_table.h"

inline constexpr const wchar_t* kDumpRegistryKey = L"SOFTWARE\\Orvantis\\DshowDump";
inline constexpr LONG kMaxAlignedBlockBytes = 64 * 1024 * 1024;

struct DumpSettings {
  LONG writeThrough = 0;
  LONG noBuffering = 0;
  LONG overlappedIo = 0;
  LONG alignedBlockBytes = 0;  // 0: no blocks
  LONG canBlock = 0;           // 1: ReceiveCanBlock answers S_FALSE
};

inline constexpr std::array<Setting<DumpSettings>, 5> kDumpSettingRows{{
    {L"WriteThrough", &DumpSettings::writeThrough, 0, {}, 0, 1, E_INVALIDARG, L"WriteThrough"},
    {L"NoBuffering", &DumpSettings::noBuffering, 0, {}, 0, 1, E_INVALIDARG, L"NoBuffering"},
    {L"OverlappedIo", &DumpSettings::overlappedIo, 0, {}, 0, 1, E_INVALIDARG, L"OverlappedIo"},
    {L"WriteAlignedBlocks",
     &DumpSettings::alignedBlockBytes,
     0,
     {},
     0,
     kMaxAlignedBlockBytes,
     E_INVALIDARG,
     L"WriteAlignedBlocks"},
    {L"CanBlock", &DumpSettings::canBlock, 0, {}, 0, 1, E_INVALIDARG, L"CanBlock"},
}};
inline constexpr SettingsTable<DumpSettings> kDumpSettings(L"Dump", kDumpSettingRows);

// The defaults with the registry's values.
DumpSettings LoadDumpSettings();
