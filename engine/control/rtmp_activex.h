// The engine control's identity: its class, its command interface and its
// event interface. Hosts reach every command by name or DISPID through
// IDispatch (the members are listed in the control's dispatch table), and
// receive the events through the control's connection point.
#pragma once

#include "com/dispatch.h"
#include "com/guidliteral.h"

namespace engine {

// The control class "castengine.RTMPActiveX".
inline constexpr CLSID CLSID_RTMPActiveX = com::GuidLiteral("{E6F9EDB5-797B-4BC3-95E2-B7EA0886273B}");
inline constexpr GUID LIBID_RTMPActiveX = com::GuidLiteral("{F68187A1-7AEF-4D17-918F-95A8B8A60113}");
inline constexpr const wchar_t* kRTMPActiveXProgId = L"castengine.RTMPActiveX.1";
inline constexpr const wchar_t* kRTMPActiveXVersionIndependentProgId = L"castengine.RTMPActiveX";
inline constexpr const wchar_t* kRTMPActiveXClassName = L"castengine RTMPActiveX Class";

// The event DISPIDs of IRTMPActiveXEvents.
inline constexpr DISPID kDispidOnStop = 1;
inline constexpr DISPID kDispidOnEvent = 2;
inline constexpr DISPID kDispidOnLMouseDown = 3;

}  // namespace engine

// The command interface. Its members are reached through IDispatch only
// (GetIDsOfNames, Invoke): no host here binds to the virtual slots.
ORVA_INTERFACE(IRTMPActiveXCommands, "65E7065E-43B5-46E4-9766-4E01ACAE530C") : public IDispatch{};

// The event interface: a dispinterface the host's sink implements.
ORVA_INTERFACE(IRTMPActiveXEvents, "451482BB-7B69-4B1A-B888-52614A364435") : public IDispatch{};
