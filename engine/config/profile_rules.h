// The rules that turn profile texts into engine values and back: device
// names against the device lists, source numbers from a device text, the
// names of the deinterlacing modes and H.264 profiles and levels, and which
// configuration keys a profile never carries. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Equal once every space is removed from both (otherwise exact).
bool DeviceNamesMatch(const std::wstring& text, const std::wstring& name);
// The first matching name's index, else a one- or two-digit index inside
// the list, else -1. `kind` ("Audio", "Video", "Video2") is for the log.
int DeviceIndexFromText(const wchar_t* kind, const std::wstring& text, const std::vector<std::wstring>& names);
// The source number a video device text names when it is no listed device:
// a file (by '*' or its ending), a stream (by its scheme), the screen
// capture; negative for none.
int SourceNumberFromText(const std::wstring& text);

// MPEG-2 file, elementary stream or transport stream: the MPEG-2 encoder's frame distances apply.
bool IsMpegSinkType(int sinkType);

std::wstring DeinterlacingModeName(int mode);
int DeinterlacingModeFromName(const std::wstring& name);
std::wstring H264ProfileName(int profile);
// "3.1" for 31; "0" for numbers that are not two digits long.
std::wstring H264LevelText(int level);

// Keys that load code or open listeners: never applied from a profile and
// never saved into one.
bool IsProfileRefusedKey(std::wstring_view key);
// Keys the generic option list of a saved profile leaves out: the refused
// keys, the credentials, keys that only read the running engine and keys
// that run a command rather than store a value.
bool IsUncollectedKey(std::wstring_view key);

}  // namespace engine
