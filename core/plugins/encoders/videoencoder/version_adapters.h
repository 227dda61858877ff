// IOrvaCodecOpts, IOrvaCodecOpts2 and IOrvaPageProps each have a GetVersion
// of the same signature, but the page's answers another version than the
// options': each interface's GetVersion forwards to a function of its own.
#pragma once

#include "core/plugins/encoders/videoencoder/codec_options.h"

struct OrvaCodecOptsVersion : IOrvaCodecOpts {
  HRESULT GetVersion(int* version) final { return CodecOptionsVersion(version); }
  virtual HRESULT CodecOptionsVersion(int* version) = 0;
};

struct OrvaCodecOpts2Version : IOrvaCodecOpts2 {
  HRESULT GetVersion(int* version) final { return CodecOptionsVersion(version); }
  virtual HRESULT CodecOptionsVersion(int* version) = 0;
};

struct OrvaPagePropsVersion : IOrvaPageProps {
  HRESULT GetVersion(int* version) final { return PagePropsVersion(version); }
  virtual HRESULT PagePropsVersion(int* version) = 0;
};
