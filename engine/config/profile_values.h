// The value readers of the profile layouts: element texts (UTF-8 bytes, null
// when the element is empty or missing) become the typed values of a
// settings record. A reader leaves its value unset when there is no text.
// Also the device-options walk of the live-encoder layout and the generic
// option list's reader. Pure functions over a parsed document.
#pragma once

#include <string>
#include <string_view>

#include "engine/config/profile_options.h"

class TiXmlElement;

namespace engine {

// The limits of the readers: longer texts are cut to these lengths.
inline constexpr std::size_t kListTextLimit = 99;
inline constexpr std::size_t kFlagTextLimit = 255;
inline constexpr std::size_t kSplitTextLimit = 264;
// Elements deeper than this below a device_options element are not read.
inline constexpr int kDeviceOptionsDepthLimit = 64;
// Pairs of the generic option list beyond this are logged and dropped.
inline constexpr std::size_t kOptionPairLimit = 1024;

// The element's text as TinyXML answers it (null: none).
const char* ElementText(const TiXmlElement* element);
// The first child element of that name (null: none or no parent).
const TiXmlElement* Child(const TiXmlElement* parent, const char* name);

// A decimal number ("true"/"false" in any case, with spaces, as 1 and 0).
void ParseIntOption(IntOption& option, const char* text);
void ParseStringOption(StringOption& option, const char* text);
// "true"/"1" and "false"/"0" (any case, spaces removed); others are logged.
void ParseBoolOption(BoolOption& option, const char* text);
// The C library's decimal reading of a real number.
void ParseDoubleOption(DoubleOption& option, const char* text);
// Appends one set entry per piece between ',' and ';' (empty pieces skipped).
void ConvertOpt(IntOptionList& list, const char* text);
KeyValueOption ParseKeyValueOption(const char* key, const char* value);

std::string RemoveSpaces(std::string_view text);
std::wstring RemoveSpaces(std::wstring_view text);

// The pieces of a text cut at ';' for video sources 1 and 2 (empty pieces
// skipped; a missing piece leaves that source's value unset).
void ParseSplitInt(IntOption (&options)[2], const char* text);
void ParseSplitDouble(DoubleOption (&options)[2], const char* text);

// Reads a device_options (context 0: video source 1) or device2_options
// (context 1) element: the screen-capture keys at any depth up to the limit.
bool ParseDeviceOptions(const TiXmlElement* element, PluginOptions& record, int context);
bool SetDeviceOption(PluginOptions& record, const char* name, const char* text, int context);

// The option element's key and value children, paired by position.
void ParseOptionList(const TiXmlElement* option, PluginOptions& record);

}  // namespace engine
