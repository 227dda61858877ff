// The classes of the toy module, shared by the module and its tests.
#pragma once

#include "com/guidliteral.h"

// Created through the module's class factory.
inline constexpr CLSID CLSID_CommonToyObject = com::GuidLiteral("{5A0C1E9B-3D47-4F6A-9B2E-71C4D8E0A101}");
// Its class object answers IUnknown only.
inline constexpr CLSID CLSID_CommonToyWithoutFactory = com::GuidLiteral("{5A0C1E9B-3D47-4F6A-9B2E-71C4D8E0A102}");
