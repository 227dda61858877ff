/*
 * Checks how MediaTypesOf turns the description of one elementary stream into DirectShow media
 * types. Each test starts from the Video or Audio helper, sets what its codec needs besides, and
 * compares the resulting list with exact GUIDs, sizes and header values. FormatOf reads the fixed
 * header at the front of a format block; bytes that follow that header are checked by offset. The
 * tests share no state, so they can run in any order.
 */
#include "dshow/filters/stream_media_types.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dshowfilters {
namespace {

// Copies the front of the format block into a typed struct, so the bytes need no particular
// alignment. The length may exceed the struct: the AAC block has 20 bytes, of which WAVEFORMATEX
// takes 18.
template <class Block>
Block FormatOf(const CMediaType& type) {
  Block block{};
  EXPECT_GE(type.FormatLength(), sizeof block);
  std::memcpy(&block, type.Format(), sizeof block);
  return block;
}

ElementaryStream Video(StreamCodec codec) {
  ElementaryStream stream;
  stream.codec = codec;
  stream.width = 720;
  stream.height = 576;
  stream.frameRateNum = 30000;
  stream.frameRateDen = 1001;
  stream.pictureAspectX = 16;
  stream.pictureAspectY = 9;
  stream.bitRate = 4000000;
  return stream;
}

ElementaryStream Audio(StreamCodec codec, int sampleRate, int channels) {
  ElementaryStream stream;
  stream.codec = codec;
  stream.sampleRate = sampleRate;
  stream.channels = channels;
  stream.bitRate = 128000;
  return stream;
}

TEST(StreamMediaTypes, OffersH264ThenAvc1WithAVideoInfoHeader) {
  const std::vector<CMediaType> types = MediaTypesOf(Video(StreamCodec::kH264));
  // The loop below runs to types.size() but also indexes the two-element subtypes array, so a
  // different count has to end the test here.
  ASSERT_EQ(types.size(), 2u);
  const GUID subtypes[] = {MEDIASUBTYPE_H264, MEDIASUBTYPE_AVC1};
  for (std::size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(*types[i].Type(), MEDIATYPE_Video);
    EXPECT_EQ(*types[i].Subtype(), subtypes[i]);
    EXPECT_EQ(*types[i].FormatType(), FORMAT_VideoInfo);
    EXPECT_EQ(types[i].FormatLength(), sizeof(VIDEOINFOHEADER));
    EXPECT_FALSE(types[i].IsFixedSize());
    EXPECT_TRUE(types[i].IsTemporalCompressed());
    const auto info = FormatOf<VIDEOINFOHEADER>(types[i]);
    // Frame time in 100 ns units: 10,000,000 * 1001 / 30000 = 333,666.67, which has to be rounded,
    // not cut off.
    EXPECT_EQ(info.AvgTimePerFrame, 333667);
    EXPECT_EQ(info.dwBitRate, 4000000u);
    EXPECT_EQ(info.bmiHeader.biSize, 40u);
    EXPECT_EQ(info.bmiHeader.biWidth, 720);
    EXPECT_EQ(info.bmiHeader.biHeight, 576);
    // For these FOURCC-based subtypes, Data1 of the GUID is the FOURCC itself, so header and
    // subtype must agree.
    EXPECT_EQ(info.bmiHeader.biCompression, subtypes[i].Data1);
    EXPECT_EQ(info.rcSource.right, 720);
    EXPECT_EQ(info.rcSource.bottom, 576);
  }
}

TEST(StreamMediaTypes, CarriesTheMpeg2SequenceHeaderWhenKnown) {
  for (std::size_t headerSize : {std::size_t{0}, std::size_t{12}}) {
    ElementaryStream stream = Video(StreamCodec::kMpeg2Video);
    // The bytes all differ (0xB3 to 0xBE), so a shifted or reordered copy would show.
    for (std::size_t i = 0; i < headerSize; ++i) stream.codecPrivate.push_back(static_cast<std::uint8_t>(0xB3 + i));
    const std::vector<CMediaType> types = MediaTypesOf(stream);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(*types[0].Subtype(), MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(*types[0].FormatType(), FORMAT_MPEG2Video);
    // The sequence header begins at offset 132, in the struct's last four-byte member. Twelve
    // bytes give 132 + 12 = 144; with none the block is still the whole struct, 136.
    EXPECT_EQ(types[0].FormatLength(), headerSize ? 132 + headerSize : 136);
    const auto info = FormatOf<MPEG2VIDEOINFO>(types[0]);
    EXPECT_EQ(info.cbSequenceHeader, headerSize);
    EXPECT_EQ(info.hdr.dwPictAspectRatioX, 16u);
    EXPECT_EQ(info.hdr.dwPictAspectRatioY, 9u);
    EXPECT_EQ(info.hdr.AvgTimePerFrame, 333667);
    const std::vector<std::uint8_t> carried(types[0].Format() + 132, types[0].Format() + 132 + headerSize);
    EXPECT_EQ(carried, stream.codecPrivate);
  }
}

TEST(StreamMediaTypes, DescribesAacWithItsAudioSpecificConfig) {
  ElementaryStream stream = Audio(StreamCodec::kAac, 48000, 2);
  stream.codecPrivate = {0x11, 0x90};
  const std::vector<CMediaType> types = MediaTypesOf(stream);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(*types[0].Type(), MEDIATYPE_Audio);
  EXPECT_EQ(*types[0].Subtype(), MEDIASUBTYPE_AAC);
  EXPECT_EQ(*types[0].FormatType(), FORMAT_WaveFormatEx);
  // 18 bytes of WAVEFORMATEX plus the two config bytes. This must hold before bytes 18 and 19 are
  // read below.
  ASSERT_EQ(types[0].FormatLength(), 20u);
  const auto format = FormatOf<WAVEFORMATEX>(types[0]);
  EXPECT_EQ(format.wFormatTag, 0x00FF);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 48000u);
  // The stream's bit rate in bytes: 128000 / 8.
  EXPECT_EQ(format.nAvgBytesPerSec, 16000u);
  EXPECT_EQ(format.cbSize, 2);
  EXPECT_EQ(types[0].Format()[18], 0x11);
  EXPECT_EQ(types[0].Format()[19], 0x90);
}

TEST(StreamMediaTypes, DescribesMpegAudioAsAnEncoderDoes) {
  struct Case {
    int layer;
    int channels;
    WORD headLayer;
    WORD headMode;
  };
  // Layers 1, 2 and 3 are expected as the bit flags 1, 2 and 4, not as the layer number. The mode
  // is 1 for two channels and 8 for one.
  for (const Case& c : {Case{1, 2, 1, 1}, Case{2, 1, 2, 8}, Case{3, 2, 4, 1}}) {
    ElementaryStream stream = Audio(StreamCodec::kMpegAudio, 44100, c.channels);
    stream.mpegLayer = c.layer;
    const std::vector<CMediaType> types = MediaTypesOf(stream);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(*types[0].Subtype(), MEDIASUBTYPE_MPEG1AudioPayload);
    ASSERT_EQ(types[0].FormatLength(), 40u);
    const BYTE* block = types[0].Format();
    const auto format = FormatOf<WAVEFORMATEX>(types[0]);
    EXPECT_EQ(format.wFormatTag, 0x0050);
    EXPECT_EQ(format.nBlockAlign, 1);
    EXPECT_EQ(format.cbSize, 22);
    EXPECT_EQ(format.nAvgBytesPerSec, 16000u);
    WORD headLayer = 0;
    DWORD headBitrate = 0;
    WORD headMode = 0;
    // The MPEG fields follow the 18-byte WAVEFORMATEX, which FormatOf does not reach, so they are
    // copied out by offset. Their bit rate stays in bits per second, unlike nAvgBytesPerSec.
    std::memcpy(&headLayer, block + 18, 2);
    std::memcpy(&headBitrate, block + 20, 4);
    std::memcpy(&headMode, block + 24, 2);
    EXPECT_EQ(headLayer, c.headLayer) << c.layer;
    EXPECT_EQ(headBitrate, 128000u);
    EXPECT_EQ(headMode, c.headMode) << c.layer;
  }
}

TEST(StreamMediaTypes, DescribesPcmWithFixedSizeSamples) {
  ElementaryStream stream = Audio(StreamCodec::kPcm, 44100, 2);
  stream.bitsPerSample = 16;
  const std::vector<CMediaType> types = MediaTypesOf(stream);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(*types[0].Subtype(), MEDIASUBTYPE_PCM);
  EXPECT_TRUE(types[0].IsFixedSize());
  // One sample frame: 2 channels * 16 bits / 8 = 4 bytes.
  EXPECT_EQ(types[0].GetSampleSize(), 4u);
  const auto format = FormatOf<WAVEFORMATEX>(types[0]);
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nBlockAlign, 4);
  // 44100 frames * 4 bytes. The 128000 bit/s that Audio sets must not be used for PCM.
  EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.cbSize, 0);
}

}  // namespace
}  // namespace dshowfilters
