/*
 * Constant pin setup tables, linked by pointer to their media types.
 */
#include "writer/writer_pins.h"

#include "strmbase/uuids.h"

namespace BS {
namespace {

const REGPINTYPES kVideoTypes = {&MEDIATYPE_Video, &GUID_NULL};
const REGPINTYPES kAudioTypes = {&MEDIATYPE_Audio, &GUID_NULL};

}  // namespace

// The four flags mean rendered, not an output, zero instances not allowed, many not allowed.
const AMOVIESETUP_PIN kVideoAudioWriterPins[2] = {
    {L"Video", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kVideoTypes},
    {L"Audio", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioTypes},
};

}  // namespace BS
