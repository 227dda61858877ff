// The infinite pin tee's class id.
#pragma once

#include "com/guidliteral.h"
#include "winbase/types.h"

inline constexpr CLSID CLSID_OrvaInfTee = com::GuidLiteral("{D3A24133-5686-4B7F-8710-782E8A079697}");
