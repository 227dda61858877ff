// The two profile layouts: the engine's own plugin-options document (root
// "orvantisVelcasterPluginOptions") and the live-encoder profile (root
// "profile", also read under "flashmedialiveencoder_profile"). Each has a
// reader from a parsed root element into a fresh record and a writer of the
// document from a collected record. Readers and writers are not symmetric:
// what each layout carries is fixed by its element tree. Pure functions.
#pragma once

#include <string>

#include "engine/config/profile_options.h"

class TiXmlElement;

namespace engine {

inline constexpr const char* kPluginOptionsRoot = "orvantisVelcasterPluginOptions";

bool ParseOptionsPlugin(const TiXmlElement* root, PluginOptions& record);
bool ParseOptionsFmle(const TiXmlElement* root, PluginOptions& record);

// Append the document after the declaration line, from its root element on.
void AppendPluginOptionsDocument(std::wstring& out, const PluginOptions& record);
void AppendFmleDocument(std::wstring& out, PluginOptions record);

// "rtmp://" at the start (any case) and nowhere later.
bool IsRtmpUrl(const std::wstring& url);
// "file://" at the start and nowhere later, a drive path, or no "://" at all.
bool IsFileOutputUrl(const std::wstring& url);

// Parse a settings text into a fresh record. Texts above the size limit,
// nested deeper than the limit or without an element are refused (false).
// The first reads either layout (by its root), the second only the
// live-encoder layout.
bool ParsePluginOptionsXml(const std::wstring& text, PluginOptions& record);
bool ParseFmleProfileXml(const std::wstring& text, PluginOptions& record);

}  // namespace engine
