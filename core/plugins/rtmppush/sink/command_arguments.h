// The arguments of an RTMP command from a VARIANT, written as AMF3 values
// inside AMF0 (each behind the switch marker 0x11). A script object
// (VT_DISPATCH answering IDispatchEx) gives its members in enumeration order;
// a name/value list (VT_UNKNOWN answering INameValueList) its entries; each
// member is one argument. Any other VARIANT gives no arguments.
//
// Member values: texts, booleans and 29-bit integers (VT_UI4, VT_INT) as
// themselves, nested objects or lists as AMF3 objects; other types are
// skipped. Inside an object an integer beyond 29 bits becomes an AMF3 double,
// and nesting ends after a few levels (deeper members are skipped).
//
// Runs on the caller's thread; no state.
#pragma once

#include "com/variant.h"
#include "core/plugins/rtmppush/rtmp/amf_writer.h"

void AppendCommandArguments(AmfWriter& writer, const VARIANT* arguments);
