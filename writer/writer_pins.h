// The registration of a writer filter with one video and one audio input pin
// ("Video", "Audio"), each taking any subtype of its major type.
#pragma once

#include "strmbase/mapper.h"

namespace BS {

extern const AMOVIESETUP_PIN kVideoAudioWriterPins[2];

}  // namespace BS
