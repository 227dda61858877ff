// The class of the engine's toy filter module, shared by the module and the tests.
#pragma once

#include "com/guidliteral.h"

// A filter without pins, created through the module's class factory.
inline constexpr CLSID CLSID_EngineToyFilter = com::GuidLiteral("{7E41A2C3-5B18-4D0E-8F6A-2C9D3B4E5F01}");
