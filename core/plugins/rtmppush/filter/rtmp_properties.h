// The RTMP writer's ICodecAPI properties. Every writable property takes only
// the VARIANT type of its row (anything else: E_INVALIDARG, nothing changed).
// Rows without output are write-only actions or values; the password reads
// as an empty text. The three event-callback properties are not reported as
// supported but can be set; the callback's function and context are pointers
// (VT_BYREF or a 64-bit integer, never a 32-bit one).
#pragma once

#include <array>

#include "com/guidliteral.h"
#include "common/codec_properties.h"

// clang-format off
inline constexpr std::array<CodecProperty, 43> kRTMPWriterProperties{{
    {L"PROPID_orvaRTMPWOutputBufferSize", com::GuidLiteral("{ADEE1415-D72D-4CBC-9828-AABAF7AC7408}"), VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaRTMPWOutputPacketSize", com::GuidLiteral("{A1C070E0-EF15-482D-A476-440BCC8E5B85}"), VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaRTMPWOutputBufferFillness", com::GuidLiteral("{4C6CE1EC-9FE7-434B-AECC-AD280A8CD328}"), VT_I4, PropertyInput::kNone, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWOutputBitrate", com::GuidLiteral("{B2AC88DC-4F66-49B1-ABAD-0891B47F56C4}"), VT_I4, PropertyInput::kNone, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWBufferedAudioPackets", com::GuidLiteral("{C552FF06-106F-4634-9F37-BF727423221E}"), VT_I4, PropertyInput::kNone, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWBufferedVideoPackets", com::GuidLiteral("{DEC07F5A-CB9E-451E-9654-29FC0548123F}"), VT_I4, PropertyInput::kNone, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWVideoBitrate", com::GuidLiteral("{311B823B-BCB0-4240-8D5F-05F2EFA88A56}"), VT_I4, PropertyInput::kNone, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWAudioBitrate", com::GuidLiteral("{B5EBE984-A52E-4139-B5D6-3C372DD8A0C1}"), VT_I4, PropertyInput::kNone, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWAllowBFrames", com::GuidLiteral("{12B24889-F6A3-4833-A0B9-DE3FF67F561E}"), VT_BOOL, PropertyInput::kBool},
    {L"PROPID_orvaRTMPWTcpNoDelay", com::GuidLiteral("{8E3B5B00-9B68-4603-8153-A153BB9988D3}"), VT_BOOL, PropertyInput::kBool},
    {L"PROPID_orvaRTMPWPassthroughPadding", com::GuidLiteral("{8AA5443C-F1B5-4CBF-927D-553941D55AFD}"), VT_BOOL, PropertyInput::kBool},
    {L"PROPID_orvaRTMPWSocketBufferSize", com::GuidLiteral("{05FE59B6-2A99-4E87-B3A8-40D3CC0803BC}"), VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaRTMPWUserName", com::GuidLiteral("{9D93DB31-1E3C-4465-B195-B7E77CD8A18C}"), VT_BSTR, PropertyInput::kText},
    {L"PROPID_orvaRTMPWPassword", com::GuidLiteral("{9DBDADF1-EE57-4044-9811-27185550EADC}"), VT_BSTR, PropertyInput::kText, E_INVALIDARG, true, true, true},
    {L"PROPID_orvaRTMPWReconnectInterval", com::GuidLiteral("{BF79BCEF-35E8-43C7-9B82-EB7C19C9B30B}"), VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaRTMPWReconnectAttempts", com::GuidLiteral("{E6B5E8AD-1896-4065-B209-D98D117272EF}"), VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaRTMPWReconnectOnStart", com::GuidLiteral("{4C11FAC8-A626-418E-A3B3-8E2FB529EAA6}"), VT_BOOL, PropertyInput::kBool},
    {L"PROPID_orvaRTMPWWriteTimecode", com::GuidLiteral("{EBA1E984-E5AE-4D49-859F-84A2FC696C38}"), VT_BOOL, PropertyInput::kBool},
    {L"PROPID_orvaRTMPWTimecodeInterval", com::GuidLiteral("{FBE804BB-11CC-411D-866F-147D8B4EBA86}"), VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaRTMPWFirstTimecode", com::GuidLiteral("{CAB3ACE2-D973-4793-9953-B4BB8AD38102}"), VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaRTMPWUseSystemTimeAsTimecode", com::GuidLiteral("{19D0F35E-23C5-4B7F-A817-A08D9AC605F3}"), VT_BOOL, PropertyInput::kBool},
    {L"PROPID_orvaRTMPWAbsoluteTimestamps", com::GuidLiteral("{9CD9529A-ED07-4597-A907-F7AAD9F4E536}"), VT_UI4, PropertyInput::kUlong},
    {L"PROPID_orvaRTMPWConnect", com::GuidLiteral("{E2B646C6-2567-4C91-AC23-28B53ECABCDA}"), VT_EMPTY, PropertyInput::kAny, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWDisconnect", com::GuidLiteral("{017BA0C0-11DC-40F2-B9A2-DFFFDF4A5C92}"), VT_EMPTY, PropertyInput::kAny, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWReconnect", com::GuidLiteral("{12345A64-DD9B-4BB5-8F4B-9CDEAE15734B}"), VT_EMPTY, PropertyInput::kAny, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWConnected", com::GuidLiteral("{D5836985-3F3E-4F9C-8C2D-23F12CCB40C3}"), VT_BOOL, PropertyInput::kNone, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWTimeForConnectionResponse", com::GuidLiteral("{85DBACAE-46A9-4298-ADAD-F017504BB918}"), VT_I4, PropertyInput::kNone, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWSniffingOn", com::GuidLiteral("{3376B1FF-C99A-48C8-A88F-20C42BF16462}"), VT_EMPTY, PropertyInput::kAny, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWSniffingOff", com::GuidLiteral("{01DD6681-4C1E-48C6-82F7-3A72D9469331}"), VT_EMPTY, PropertyInput::kAny, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWRestartStream", com::GuidLiteral("{15CCA17F-BFD5-4B25-A726-B5F9A20B8900}"), VT_EMPTY, PropertyInput::kAny, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWSetPeerBandwidth", com::GuidLiteral("{15FD5EDE-9338-4B45-AFA9-C265620C1B8C}"), VT_EMPTY, PropertyInput::kAny, E_INVALIDARG, true, false},
    {L"PROPID_orvaRTMPWPublishMode", com::GuidLiteral("{E7794242-47EF-4DFD-B873-71F6C5E569E7}"), VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaRTMPWUnlimitedReconnect", com::GuidLiteral("{A65333A5-7E7C-4166-998D-460AAF5848AB}"), VT_BOOL, PropertyInput::kBool},
    {L"PROPID_orvaRTMPWSendTimeout", com::GuidLiteral("{C71A8FA9-9E53-4720-B0D7-755053F689BD}"), VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaRTMPWReceiveTimeout", com::GuidLiteral("{7699AA1D-547D-4E20-A616-ED2F89C46435}"), VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaRTMPWConnectTimeout", com::GuidLiteral("{A7E3AF3D-6C14-4CD5-8508-2DB859B0F25B}"), VT_I4, PropertyInput::kLong},
    {L"PROPID_orvaRTMPWAllowFallbackPorts", com::GuidLiteral("{1BC3601A-C0FC-4F3F-BED9-24E26999D5E7}"), VT_BOOL, PropertyInput::kBool},
    {L"PROPID_orvaRTMPWAllowFallbackTunnelPorts", com::GuidLiteral("{631BA3B9-F50D-473C-83A5-1F6183F0FEA8}"), VT_BOOL, PropertyInput::kBool},
    {L"PROPID_orvaRTMPWUserAgentString", com::GuidLiteral("{041CA6A3-B570-432E-B478-EA8F302E0AA3}"), VT_BSTR, PropertyInput::kText},
    {L"PROPID_orvaRTMPWBufferOverflowMode", com::GuidLiteral("{276FFB4D-92E7-4A5F-8504-29084A6F9F01}"), VT_UI4, PropertyInput::kUlong},
    {L"PROPID_orvaEventCallbackFunction", com::GuidLiteral("{4D577C2A-CB71-4DC0-96ED-5EAE4EAAD66C}"), VT_EMPTY, PropertyInput::kPointerOnly, E_INVALIDARG, false, false},
    {L"PROPID_orvaEventCallbackContext", com::GuidLiteral("{D171B453-99E6-465F-8AB7-3CEEC93E9F56}"), VT_EMPTY, PropertyInput::kPointerOnly, E_INVALIDARG, false, false},
    {L"PROPID_orvaEventCallbackRegister", com::GuidLiteral("{8BCADC4D-FFDB-46FF-B76D-9FE0B90CC54D}"), VT_EMPTY, PropertyInput::kAny, E_INVALIDARG, false, false},
}};
// clang-format on
