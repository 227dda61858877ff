// Conversions between the dispatch members' BSTRs and the engine's texts.
#pragma once

#include <string>

#include "com/bstr.h"

namespace engine {

// The text of a BSTR; a null BSTR is the empty text.
inline std::wstring TextOf(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// A new BSTR holding `text` (an allocated empty BSTR for the empty text).
inline BSTR NewBstr(const std::wstring& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

}  // namespace engine
