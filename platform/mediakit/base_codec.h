// The kit's codec base (UMC::BaseCodec) with its parameter record: every
// codec and processing stage is initialised with a record, turns one input
// into one output with GetFrame, and can be reset and closed. A record of
// the wrong kind is refused with UMC_ERR_NULL_PTR (the kit's "missing or
// wrong-typed argument").
#pragma once

#include "mediakit/media_data.h"

namespace UMC {

struct BaseCodecParams {
  virtual ~BaseCodecParams() = default;
  int numThreads = 0;  // 0: the codec decides
};

class BaseCodec {
 public:
  virtual ~BaseCodec() = default;
  virtual Status Init(BaseCodecParams* params) = 0;
  virtual Status GetFrame(MediaData* in, MediaData* out) = 0;
  virtual Status GetInfo(BaseCodecParams* params) = 0;
  virtual Status Close() = 0;
  virtual Status Reset() = 0;
  virtual Status SetParameters(BaseCodecParams* params) = 0;
};

}  // namespace UMC
