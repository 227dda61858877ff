// The VUI of a sequence parameter set (E.1.1), read by the SPS reader.
#pragma once

class H264Bitstream;
struct H264SPS;

// Reads vui_parameters() into `sps`; false for a value outside the limits of
// the standard.
bool H264ReadVui(H264Bitstream& bits, H264SPS* sps);
