// The graph event codes the engine acts on beyond the standard ones: those
// its writer filters raise (their parameters are copied by the graph manager
// when raised) and those the engine raises into its own graph.
#pragma once

#include "strmbase/evcode.h"

namespace engine {

inline constexpr LONG EC_ORVA_CRITICAL = 0x80B1;            // param1: 1 when the server refused the credentials
inline constexpr LONG EC_ORVA_RTMP_WRITER_STATS = 0x80B3;   // param1: sixteen 32-bit values; param2: sink id
inline constexpr LONG EC_ORVA_RTMP_WRITER_STATUS = 0x80B5;  // param1: 0 connected, 1 disconnected, 2 reconnecting
inline constexpr LONG EC_ORVA_MP4_MUX_STATUS = 0x80BF;      // param1: 0 started, 1 cannot write, 2 finished
inline constexpr LONG SOURCE_BRIDGE_CLIP_ENDED = 1127;      // param1: the end-of-clip behaviour
inline constexpr LONG EXIT_APPLICATION_FROM_REMOTE = 1128;
// An output whose writer could not be set up while the others run on.
inline constexpr LONG ENGINE_OUTPUT_FAILED = 1129;  // param1: the output's index; param2: the reason (wide text)

// Error-abort codes of the capture filters and the network.
inline constexpr HRESULT kVideoTimeout = static_cast<HRESULT>(0x80040701);
inline constexpr HRESULT kAudioTimeout = static_cast<HRESULT>(0x80040702);
inline constexpr HRESULT NS_E_NOCONNECTION = static_cast<HRESULT>(0xC00D0005);
inline constexpr HRESULT NS_E_BUSY = static_cast<HRESULT>(0xC00D0025);
// A destination no writer takes.
inline constexpr HRESULT kUnknownDestinationType = static_cast<HRESULT>(0x80040240);
// The last error the MP4 writer's failure leaves (the reconnect thread looks for it).
inline constexpr HRESULT kMp4CannotWrite = 0x780;

// The name of a standard event code for the log ("EC_UNKNOWN" for others).
const wchar_t* EventName(LONG code);

}  // namespace engine
