// Graph event codes (IMediaEventSink::Notify, IMediaEvent::GetEvent) and the
// values some of them carry.
#pragma once

#include "winbase/types.h"

inline constexpr LONG EC_COMPLETE = 0x01;  // a renderer reached the end of its stream
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;  // param1: the HRESULT
inline constexpr LONG EC_TIME = 0x04;
inline constexpr LONG EC_REPAINT = 0x05;
inline constexpr LONG EC_STREAM_ERROR_STOPPED = 0x06;
inline constexpr LONG EC_STREAM_ERROR_STILLPLAYING = 0x07;
inline constexpr LONG EC_ERROR_STILLPLAYING = 0x08;
inline constexpr LONG EC_PALETTE_CHANGED = 0x09;
inline constexpr LONG EC_VIDEO_SIZE_CHANGED = 0x0A;  // param1: width in the low word, height in the high word
inline constexpr LONG EC_QUALITY_CHANGE = 0x0B;
inline constexpr LONG EC_SHUTTING_DOWN = 0x0C;
inline constexpr LONG EC_CLOCK_CHANGED = 0x0D;
inline constexpr LONG EC_PAUSED = 0x0E;
inline constexpr LONG EC_OPENING_FILE = 0x10;
inline constexpr LONG EC_BUFFERING_DATA = 0x11;
inline constexpr LONG EC_FULLSCREEN_LOST = 0x12;
inline constexpr LONG EC_ACTIVATE = 0x13;
inline constexpr LONG EC_NEED_RESTART = 0x14;
inline constexpr LONG EC_WINDOW_DESTROYED = 0x15;
inline constexpr LONG EC_DISPLAY_CHANGED = 0x16;
inline constexpr LONG EC_STARVATION = 0x17;
inline constexpr LONG EC_OLE_EVENT = 0x18;
inline constexpr LONG EC_NOTIFY_WINDOW = 0x19;
inline constexpr LONG EC_STREAM_CONTROL_STOPPED = 0x1A;
inline constexpr LONG EC_STREAM_CONTROL_STARTED = 0x1B;
inline constexpr LONG EC_END_OF_SEGMENT = 0x1C;
inline constexpr LONG EC_SEGMENT_STARTED = 0x1D;
inline constexpr LONG EC_LENGTH_CHANGED = 0x1E;
inline constexpr LONG EC_DEVICE_LOST = 0x1F;
inline constexpr LONG EC_STEP_COMPLETE = 0x24;
inline constexpr LONG EC_STATE_CHANGE = 0x32;  // param1: the new FILTER_STATE
inline constexpr LONG EC_LOADSTATUS = 0x43;    // param1: an AM_LOADSTATUS_ value
inline constexpr LONG EC_GRAPH_CHANGED = 0x50;
inline constexpr LONG EC_CLOCK_UNSET = 0x51;
inline constexpr LONG EC_VMR_RENDERDEVICE_SET = 0x53;
inline constexpr LONG EC_USER = 0x8000;  // first code of the application's own events

// Values of EC_LOADSTATUS.
inline constexpr LONG AM_LOADSTATUS_CLOSED = 0;
inline constexpr LONG AM_LOADSTATUS_LOADINGDESCR = 1;
inline constexpr LONG AM_LOADSTATUS_LOADINGMCAST = 2;
inline constexpr LONG AM_LOADSTATUS_LOCATING = 3;
inline constexpr LONG AM_LOADSTATUS_CONNECTING = 4;
inline constexpr LONG AM_LOADSTATUS_OPENING = 5;
inline constexpr LONG AM_LOADSTATUS_OPEN = 6;
