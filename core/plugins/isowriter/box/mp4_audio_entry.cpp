#include "core/plugins/isowriter/box/mp4_sample_entry.h"

#include <bit>

#include "core/plugins/isowriter/box/mp4_codec_config.h"

namespace {

constexpr uint32_t kLargestShortRate = 0xFFFF;  // the 16.16 rate field's integer part

// Linear PCM format flags of a version 2 sound description.
constexpr uint32_t kPcmSignedInteger = 0x4;
constexpr uint32_t kPcmPacked = 0x8;

enum class AudioConfig { kNone, kEsds, kMovAacWave, kDamr };

struct AudioEntryChoice {
  uint32_t type;
  bool pcm;
  AudioConfig config;
};

AudioEntryChoice ChooseAudioEntry(const MP4Writer* writer, const MP4TrackDescription& desc) {
  switch (desc.fourcc) {
    case MP4_FOURCC('a', 'r', 'a', 'w'):
      switch (desc.bitsPerSample) {
        case 8: return {MP4_FOURCC('r', 'a', 'w', ' '), true, AudioConfig::kNone};
        case 24: return {MP4_FOURCC('i', 'n', '2', '4'), true, AudioConfig::kNone};
        case 32: return {MP4_FOURCC('i', 'n', '3', '2'), true, AudioConfig::kNone};
        default: return {MP4_FOURCC('s', 'o', 'w', 't'), true, AudioConfig::kNone};
      }
    case MP4_FOURCC('m', 'p', 'g', 'a'):
      if (writer->isMov) return {MP4_FOURCC('.', 'm', 'p', '3'), false, AudioConfig::kNone};
      return {MP4_FOURCC('m', 'p', '4', 'a'), false, AudioConfig::kEsds};
    case MP4_FOURCC('m', 'p', '4', 'a'):
      return {desc.fourcc, false, writer->isMov ? AudioConfig::kMovAacWave : AudioConfig::kEsds};
    case MP4_FOURCC('s', 'a', 'm', 'r'): return {desc.fourcc, false, AudioConfig::kDamr};
    default: return {desc.fourcc, false, AudioConfig::kNone};
  }
}

bool IsLittleEndianWide(uint32_t type) {
  return type == MP4_FOURCC('i', 'n', '2', '4') || type == MP4_FOURCC('i', 'n', '3', '2');
}

uint16_t SampleSize(const AudioEntryChoice& choice, const MP4TrackDescription& desc) {
  if (choice.pcm) return choice.type == MP4_FOURCC('i', 'n', '2', '4') ? 16 : static_cast<uint16_t>(desc.bitsPerSample);
  return desc.bitsPerSample == 0 ? 16 : static_cast<uint16_t>(desc.bitsPerSample);
}

// Version 0 and 1 fields: the rate's integer part is 16 bits wide; version 0
// is also the ISO audio sample entry.
void PutShortRateFields(BoxBuffer* entry, const MP4Writer* writer, const AudioEntryChoice& choice,
                        const MP4TrackDescription& desc, uint16_t version) {
  BoxBuffer_Put16(entry, version);
  BoxBuffer_Put16(entry, 0);  // revision
  BoxBuffer_Put32(entry, 0);  // vendor
  BoxBuffer_Put16(entry, static_cast<uint16_t>(desc.channels));
  BoxBuffer_Put16(entry, SampleSize(choice, desc));
  BoxBuffer_Put16(entry, choice.pcm ? 0xFFFF : 0xFFFE);  // compression id
  BoxBuffer_Put16(entry, 0);                             // packet size
  // A rate beyond the field's 16 bits is left to the decoder configuration.
  BoxBuffer_Put32(entry, desc.sampleRate <= kLargestShortRate ? desc.sampleRate << 16 : 0);
  if (version != 1) return;
  const uint32_t bytesPerSample = desc.bitsPerSample / 8;
  if (choice.pcm) {
    BoxBuffer_Put32(entry, 1);  // samples per packet
    BoxBuffer_Put32(entry, bytesPerSample);
    BoxBuffer_Put32(entry, bytesPerSample * desc.channels);
    BoxBuffer_Put32(entry, writer->isBroadcast ? 2 : bytesPerSample);
  } else {
    BoxBuffer_Put32(entry, desc.samplesPerPacket);
    BoxBuffer_Put32(entry, 0x600);  // bytes per packet
    BoxBuffer_Put32(entry, 2);      // bytes per frame
    BoxBuffer_Put32(entry, 2);      // bytes per sample
  }
}

// Version 2 fields: the rate as a 64-bit float, so rates of 65536 Hz and more
// reach the reader whole.
void PutLongRateFields(BoxBuffer* entry, const AudioEntryChoice& choice, const MP4TrackDescription& desc) {
  BoxBuffer_Put16(entry, 2);  // version
  BoxBuffer_Put16(entry, 0);  // revision
  BoxBuffer_Put32(entry, 0);  // vendor
  BoxBuffer_Put16(entry, 3);  // fixed values of the version 1 fields' places
  BoxBuffer_Put16(entry, 16);
  BoxBuffer_Put16(entry, 0xFFFE);
  BoxBuffer_Put16(entry, 0);
  BoxBuffer_Put32(entry, 0x00010000);
  BoxBuffer_Put32(entry, 72);  // size of the version 2 structure
  BoxBuffer_Put64(entry, std::bit_cast<uint64_t>(static_cast<double>(desc.sampleRate)));
  BoxBuffer_Put32(entry, desc.channels);
  BoxBuffer_Put32(entry, 0x7F000000);
  BoxBuffer_Put32(entry, desc.bitsPerSample);
  if (choice.pcm) {
    const bool unsignedBytes = choice.type == MP4_FOURCC('r', 'a', 'w', ' ');
    BoxBuffer_Put32(entry, unsignedBytes ? kPcmPacked : kPcmSignedInteger | kPcmPacked);
    BoxBuffer_Put32(entry, desc.bitsPerSample / 8 * desc.channels);  // bytes per packet
    BoxBuffer_Put32(entry, 1);                                       // frames per packet
  } else {
    const bool aac = desc.fourcc == MP4_FOURCC('m', 'p', '4', 'a');
    BoxBuffer_Put32(entry, 0);
    BoxBuffer_Put32(entry, 0);              // variable bytes per packet
    BoxBuffer_Put32(entry, aac ? 1024 : 0);  // frames per packet
  }
}

BoxBuffer* NewTypeBox(const char* type, uint32_t value) {
  BoxBuffer* box = BoxBuffer_NewBox(MP4_FOURCC(type[0], type[1], type[2], type[3]));
  BoxBuffer_Put32(box, value);
  return box;
}

void PutWaveTerminator(BoxBuffer* wave) {
  BoxBuffer_Put32(wave, 8);
  BoxBuffer_Put32(wave, 0);
}

BoxBuffer* LittleEndianPcmWave(uint32_t type) {
  BoxBuffer* wave = BoxBuffer_NewBox(MP4_FOURCC('w', 'a', 'v', 'e'));
  BoxBuffer_Append(wave, NewTypeBox("frma", type));
  BoxBuffer_Append(wave, MP4Writer_Enda());
  PutWaveTerminator(wave);
  return wave;
}

BoxBuffer* MovAacWave(const MP4Writer* writer, const MP4Track* track) {
  BoxBuffer* wave = BoxBuffer_NewBox(MP4_FOURCC('w', 'a', 'v', 'e'));
  BoxBuffer_Append(wave, NewTypeBox("frma", MP4_FOURCC('m', 'p', '4', 'a')));
  BoxBuffer_Append(wave, NewTypeBox("mp4a", 0));
  BoxBuffer_Append(wave, MP4Writer_Esds(writer, track));
  BoxBuffer_Append(wave, NewTypeBox("srcq", 0x40));
  PutWaveTerminator(wave);
  return wave;
}

// One discrete channel: the track's audio index names it.
BoxBuffer* DiscreteChannelLayout(const MP4Track* track) {
  BoxBuffer* chan = BoxBuffer_NewFullBox(MP4_FOURCC('c', 'h', 'a', 'n'), 0, 0);
  BoxBuffer_Put32(chan, 0);  // layout tag: use the descriptions
  BoxBuffer_Put32(chan, 0);  // channel bitmap
  BoxBuffer_Put32(chan, 1);  // one description
  BoxBuffer_Put32(chan, 0x00010000 + static_cast<uint32_t>(track->audioIndex) - 1);
  BoxBuffer_PutZeros(chan, 16);  // flags and three coordinates
  return chan;
}

}  // namespace

BoxBuffer* MP4Writer_AudioEntry(const MP4Writer* writer, MP4Track* track) {
  const MP4TrackDescription& desc = track->desc;
  const AudioEntryChoice choice = ChooseAudioEntry(writer, desc);

  BoxBuffer* entry = BoxBuffer_NewBox(choice.type);
  MP4Writer_PutEntryHeader(entry);
  // QuickTime's version 2 carries any rate; ISO readers know only the plain
  // entry, whose codecs carry the rate in their configuration. PCM has no
  // configuration to carry it and keeps version 2.
  if (desc.sampleRate > kLargestShortRate && (writer->isMov || choice.pcm)) {
    PutLongRateFields(entry, choice, desc);
  } else {
    const bool version1 = choice.pcm || choice.config == AudioConfig::kMovAacWave;
    PutShortRateFields(entry, writer, choice, desc, version1 ? 1 : 0);
  }

  if (IsLittleEndianWide(choice.type)) BoxBuffer_Append(entry, LittleEndianPcmWave(choice.type));
  if (choice.pcm && writer->discreteAudio) BoxBuffer_Append(entry, DiscreteChannelLayout(track));
  switch (choice.config) {
    case AudioConfig::kEsds: BoxBuffer_Append(entry, MP4Writer_Esds(writer, track)); break;
    case AudioConfig::kMovAacWave: BoxBuffer_Append(entry, MovAacWave(writer, track)); break;
    case AudioConfig::kDamr: BoxBuffer_Append(entry, MP4Writer_Damr()); break;
    case AudioConfig::kNone: break;
  }
  return entry;
}
