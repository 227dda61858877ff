// The record the TS writer filter hands to its sink's Open: destination,
// output kind, datagram size, segmenting and the program's ids and clocks.
#pragma once

#include <functional>

#include "winbase/hresult.h"
#include "winbase/types.h"

// The writer's tunables in the registry (filter and sink alike).
inline constexpr const wchar_t* kTsWriterRegistryKey = L"SOFTWARE\\orvantis\\TsWriter";

inline constexpr LONG kOutputNetwork = 1;
inline constexpr LONG kOutputFile = 2;

struct NetSinkOpenParams {
  const char* destination = "";        // the UDP host for network output, else a file name or a segment pattern
  const char* interface_address = "";  // local interface; empty or "0.0.0.0"
  LONG port = 1234;
  LONG output_kind = kOutputFile;
  LONG datagram_size = 1316;          // bytes per output buffer and largest UDP datagram
  LONG segment_size = 0;              // s; 0: one file
  LONG segments_kept = 0;             // 0: keep all
  LONG segment_delay = 0;             // stored only
  LONG playlist_with_all_chunks = 0;  // stored only
  LONG chunks_in_playlist = 0;        // stored only
  LONG pmt_pid = 768;
  LONG video_pid = 769;
  LONG audio_pid = 770;
  LONG transport_stream_id = 1;
  LONG program_number = 1;
  double psi_interval = 0.2;   // s
  double pcr_interval = 0.02;  // s
  LONG pcr_mode = 0;           // logged only
  LONG mux_rate = 0;           // bit/s; 0: variable rate
};

// Called once, on the multiplex thread and under the sink lock, when the
// output fails (a send or write fails, a segment file cannot be opened); the
// writer filter raises EC_ERRORABORT with the HRESULT. It must not call back
// into the sink.
using OutputFailureHandler = std::function<void(HRESULT)>;
