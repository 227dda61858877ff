// avcunpack's behaviour on the paths a user meets: times (kept, missing,
// negative), stop times from the input's frame rate, quality messages and
// the drop levels they give, damaged input (a start inside a group of
// pictures, flipped bytes, a cut access unit) from which decoding resumes at
// the next IDR picture with ffmpeg's frames, and the kit decoder's answers
// to calls out of order.
#include <gtest/gtest.h>

#include <random>

#include "codecs/h264_syntax.h"
#include "core/plugins/decoders/avcunpack/h264_decoder.h"
#include "h264_clips.h"
#include "support/temp_dir.h"
#include "winbase/registry.h"

namespace avctest {
namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;

CMediaType I420() { return videotest::VideoType(MEDIASUBTYPE_I420, kWidth, kHeight); }

// The fixture's clip has 50 pictures in five groups of ten, with IDR pictures at 0, 10, 20, 30 and
// 40. No picture refers across an IDR picture, so packets 10n to 10n + 9 hold exactly the pictures
// 10n to 10n + 9, although their order inside a group differs. The tests choose which packets to
// damage or mark from this.
class DecoderBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clip_ = dir_ / "clip.mp4";
    // IDR pictures every 10 frames, x264's B-pyramid between.
    ASSERT_TRUE(
        MakeClip("-f lavfi -i testsrc2=size=176x144:rate=25 -t 2 -c:v libx264 -g 10 -keyint_min 10 "
                 "-sc_threshold 0",
                 clip_));
    packets_ = ReadPackets(clip_);
    // The tests use fixed packet and picture numbers, so any other count must stop them here; a
    // fatal failure in SetUp keeps the test body from running.
    ASSERT_EQ(packets_.frames.size(), 50u);
    reference_ = ReferenceMd5s(clip_);
    ASSERT_EQ(reference_.size(), 50u);
  }

  std::vector<std::string> Md5s(const Decoded& decoded) {
    return Md5sOf(decoded.samples, kWidth, kHeight, dir_.path());
  }

  orvatest::TempDir dir_{"orva-avcunpack"};
  std::filesystem::path clip_;
  Packets packets_;
  std::vector<std::string> reference_;
};

TEST_F(DecoderBehaviourTest, SamplesWithoutATimeFollowTheLastTimeByOneFrame) {
  std::vector<videotest::Frame> frames = packets_.frames;
  // Clears all the times first, so that the one set below is the only time the decoder gets.
  for (videotest::Frame& frame : frames) frame.timed = false;
  frames[0].timed = true;
  frames[0].start = 20000000;  // 2 s on the first, in decoding order: the first picture shown
  const Decoded decoded = DecodeFrames(Avc1Type(packets_), frames, I420());
  ASSERT_EQ(decoded.samples.size(), 50u);
  for (size_t i = 0; i < decoded.samples.size(); ++i) {
    // Pictures leave in presentation order and each adds one frame duration: picture 3 starts at
    // 20000000 + 3 * 400000 = 21200000.
    EXPECT_EQ(decoded.samples[i].start, 20000000 + static_cast<REFERENCE_TIME>(i) * 400000) << i;
    EXPECT_EQ(decoded.samples[i].stop - decoded.samples[i].start, 400000);  // the input's AvgTimePerFrame
  }
  EXPECT_EQ(Md5s(decoded), reference_);
}

TEST_F(DecoderBehaviourTest, PicturesBeforeTimeZeroAreDecodedButNotDelivered) {
  std::vector<videotest::Frame> frames = packets_.frames;
  // The first five pictures move to -2000000, -1600000, -1200000, -800000 and -400000, and the
  // sixth to 0, which is no longer before zero and is delivered.
  for (videotest::Frame& frame : frames) frame.start -= 2000000;  // 0.2 s of preroll: five pictures
  const Decoded decoded = DecodeFrames(Avc1Type(packets_), frames, I420());
  ASSERT_EQ(decoded.samples.size(), 45u);
  EXPECT_EQ(decoded.samples[0].start, 0);
  // The pictures left out still serve as references for later ones, so matching MD5s from picture
  // 5 on show that they were decoded.
  EXPECT_EQ(Md5s(decoded), std::vector<std::string>(reference_.begin() + 5, reference_.end()));
}

TEST_F(DecoderBehaviourTest, StopTimesFollowTheInputsFrameDuration) {
  Packets packets = packets_;
  // 10000000 * 1001 / 30000 = 333666.7, rounded up. The packets keep their own times 400000 apart,
  // so the stop time must come from the type's duration and not from the next picture's start.
  packets.frameDuration = 333667;  // 29.97 frames/s
  const Decoded decoded = DecodeFrames(Avc1Type(packets), packets.frames, I420());
  ASSERT_FALSE(decoded.samples.empty());
  for (const videotest::Received& sample : decoded.samples) EXPECT_EQ(sample.stop - sample.start, 333667);
}

// Which pictures (by presentation order) come out, from their MD5s.
std::vector<size_t> PicturesOf(const std::vector<std::string>& md5s, const std::vector<std::string>& reference) {
  std::vector<size_t> pictures;
  for (const std::string& md5 : md5s) {
    // A picture that matches no reference frame, such as a damaged one, becomes SIZE_MAX, which no
    // expected index equals.
    const auto found = std::find(reference.begin(), reference.end(), md5);
    pictures.push_back(found == reference.end() ? SIZE_MAX : static_cast<size_t>(found - reference.begin()));
  }
  return pictures;
}

TEST_F(DecoderBehaviourTest, DamagedInputResumesAtTheNextIdrPicture) {
  struct Case {
    const char* name;
    std::function<void(std::vector<videotest::Frame>&)> damage;
    size_t firstSound;  // presentation index from which every picture equals ffmpeg's
  };
  // A fixed seed, so that each run flips the same bits.
  std::mt19937 random(51);
  const Case cases[] = {
      {"start inside a group", [](std::vector<videotest::Frame>& f) { f.erase(f.begin(), f.begin() + 4); }, 10},
      {"flipped bytes",
       [&](std::vector<videotest::Frame>& f) {
         // Packets 12 to 15 lie in the second group, so pictures are sound again from 20.
         for (size_t n = 12; n < 16; ++n) {
           // Starts behind the 4-byte length of the first NAL unit, then changes every seventh
           // byte. The | 1 keeps the mask from being 0, which would leave a byte as it was.
           for (size_t i = 4; i < f[n].bytes.size(); i += 7) f[n].bytes[i] ^= static_cast<BYTE>(random() | 1);
         }
       },
       20},
      {"cut access unit", [](std::vector<videotest::Frame>& f) { f[21].bytes.resize(f[21].bytes.size() / 2); }, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own copy, so the fixture's packets stay intact for the next one.
    std::vector<videotest::Frame> frames = packets_.frames;
    c.damage(frames);
    const Decoded decoded = DecodeFrames(Avc1Type(packets_), frames, I420());
    ASSERT_EQ(decoded.run, S_OK);
    const std::vector<size_t> pictures = PicturesOf(Md5s(decoded), reference_);
    std::vector<size_t> tail;
    for (size_t i = 0; i < pictures.size(); ++i) {
      // The pictures are selected by start time and not by position, because the number that comes
      // out of a damaged group is not fixed. For firstSound 10 the limit is 10 * 400000 = 4000000.
      if (decoded.samples[i].start >= static_cast<REFERENCE_TIME>(c.firstSound) * 400000) tail.push_back(pictures[i]);
    }
    std::vector<size_t> expected;
    for (size_t i = c.firstSound; i < 50; ++i) expected.push_back(i);
    // From that time on every picture must come once and in order; what came out before it is not
    // judged.
    EXPECT_EQ(tail, expected);
  }
}

TEST_F(DecoderBehaviourTest, ADiscontinuityRestartsDecodingAndIsMarkedOnLengthPrefixedInputOnly) {
  // Packet 20 (decoding order) is the third IDR picture; the pictures held back before it are dropped.
  for (const bool lengthPrefixed : {true, false}) {
    SCOPED_TRACE(lengthPrefixed ? "AVC1" : "H264");
    std::vector<videotest::Frame> frames = packets_.frames;
    // The mark sits on an IDR picture, so decoding can start again with this very packet and needs
    // nothing from before it.
    frames[20].discontinuity = true;
    CMediaType type = Avc1Type(packets_);
    if (!lengthPrefixed) {
      const auto stream = dir_ / "clip.h264";
      ASSERT_TRUE(MakeClip("-i '" + clip_.string() + "' -c copy -bsf:v h264_mp4toannexb -f h264", stream));
      // The same packets behind start codes, read back from ffmpeg's byte stream.
      Packets annexB = ReadPackets(stream);
      ASSERT_EQ(annexB.frames.size(), frames.size());
      // Only the bytes are replaced: the times and the discontinuity mark of the MP4 packets stay,
      // so the two runs differ in the framing of the data and in the media type.
      for (size_t i = 0; i < frames.size(); ++i) frames[i].bytes = annexB.frames[i].bytes;
      type = H264Type(kWidth, kHeight, 400000);
    }
    const Decoded decoded = DecodeFrames(type, frames, I420());
    ASSERT_EQ(decoded.run, S_OK);
    const std::vector<size_t> pictures = PicturesOf(Md5s(decoded), reference_);
    // The restart is searched for because the number of pictures delivered before it depends on
    // how many were held back and dropped.
    const auto restart = std::find(pictures.begin(), pictures.end(), size_t{20});
    ASSERT_NE(restart, pictures.end());
    const size_t first = static_cast<size_t>(restart - pictures.begin());
    EXPECT_EQ(std::vector<size_t>(restart, pictures.end()).size(), 30u);  // every picture from the IDR on
    for (size_t i = 0; i < decoded.samples.size(); ++i) {
      // With length prefixes exactly one sample is marked, the first after the restart; with start
      // codes none is.
      EXPECT_EQ(decoded.samples[i].discontinuity, lengthPrefixed && i == first) << i;
    }
  }
}

TEST_F(DecoderBehaviourTest, DesModeReturnsTheRefusalOfDownstreamToTheSource) {
  // The value is written before the filter is created, so that it is in place for the new
  // instance.
  for (const DWORD desMode : {DWORD{0}, DWORD{1}}) {
    SCOPED_TRACE(desMode);
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, kAvcunpackKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, "DESReturnMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&desMode), sizeof desMode);
    RegCloseKey(key);
    videotest::VideoGraph graph;
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> decoder(static_cast<CH264Decoder*>(CH264Decoder::CreateInstance(nullptr, &hr)));
    size_t fed = 0;
    const CMediaType type = Avc1Type(packets_);
    // The callback gets the packet's index, so `fed` is the number of packets the source has
    // reached.
    auto* source = new videotest::FrameSource(type, packets_.frames, [&](size_t n) { fed = n + 1; });
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new videotest::SampleSink();
    CComPtr<IBaseFilter> sinkRef(sink);
    // The sink takes samples 0 to 2 and answers S_FALSE from the fourth on, hence the 3 samples
    // expected in both modes.
    sink->RefuseFrom(3, S_FALSE);
    graph.Add(sourceRef, L"source");
    graph.Add(decoder, L"decoder");
    graph.Add(sinkRef, L"sink");
    const CMediaType i420 = I420();
    ASSERT_EQ(graph.Connect(source->Output(), videotest::FreePin(decoder, PINDIR_INPUT), &type), S_OK);
    ASSERT_EQ(graph.Connect(videotest::FreePin(decoder, PINDIR_OUTPUT), sink->Input(), &i420), S_OK);
    // S_FALSE upstream stops the source without an end of stream: the run ends at its limit.
    const HRESULT run = graph.RunToEnd(desMode == 1 ? 2000 : 60000);
    if (desMode == 1) {
      EXPECT_EQ(run, E_ABORT);
      // A bound and not an exact number, since the decoder takes in some packets beyond the
      // refused picture before that picture leaves.
      EXPECT_LT(fed, 20u);  // the source stopped at the refused picture
    } else {
      EXPECT_EQ(run, S_OK);  // refusals are swallowed: the whole clip goes in
      EXPECT_EQ(fed, 50u);
    }
    EXPECT_EQ(sink->Samples().size(), 3u);
  }
}

TEST_F(DecoderBehaviourTest, AnInterlacedInputIsDeinterlacedByLineDoublingInModeOne) {
  const auto clip = dir_ / "interlaced.mp4";
  ASSERT_TRUE(
      MakeClip("-f lavfi -i testsrc2=size=176x144:rate=25 -t 0.4 -c:v libx264 -flags +ildct+ilme "
               "-x264-params tff=1",
               clip));
  Packets packets = ReadPackets(clip);
  CMediaType type = Avc1Type(packets);
  // The flag is set in both runs, so the difference in the output comes from the deinterlacing
  // mode alone.
  reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat)->dwInterlaceFlags = AMINTERLACE_IsInterlaced;
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    HRESULT hr = S_OK;
    // The mode is set on a filter made here, before DecodeFrames connects and runs it.
    auto* decoder = static_cast<CH264Decoder*>(CH264Decoder::CreateInstance(nullptr, &hr));
    decoder->SetDeinterlacingMode(mode);
    const Decoded decoded = DecodeFrames(type, packets.frames, I420(), decoder);
    ASSERT_EQ(decoded.samples.size(), 10u);
    // In mode 0 the interlaced frames leave as decoded, with the lines of both fields, and so
    // equal ffmpeg's.
    if (mode == 0) {
      EXPECT_EQ(Md5s(decoded), ReferenceMd5s(clip));
      continue;
    }
    // Bob keeps the top field and doubles its lines: every odd luma row repeats the row above.
    for (const videotest::Received& sample : decoded.samples) {
      // Row 1, bytes 176 to 351, must equal row 0, bytes 0 to 175, and so on through the luma
      // plane. The rows lie kWidth bytes apart, without padding.
      for (int y = 1; y < kHeight; y += 2) {
        ASSERT_TRUE(std::equal(sample.bytes.begin() + y * kWidth, sample.bytes.begin() + (y + 1) * kWidth,
                               sample.bytes.begin() + (y - 1) * kWidth))
            << "row " << y;
      }
    }
  }
}

// The VUI's max_dec_frame_buffering of the first SPS of an avcC.
int MaxDecFrameBuffering(const std::vector<BYTE>& avcC) {
  // The first SPS of an avcC has its length in bytes 6 and 7, high byte first, and its data from
  // byte 8. A record too short for that gives -1, as does an SPS that cannot be read, and the
  // caller's ASSERT_GE stops on it.
  if (avcC.size() < 8) return -1;
  const int length = (avcC[6] << 8) | avcC[7];
  H264SPS sps;
  if (H264ReadSPS(avcC.data() + 8, length, &sps) != 0) return -1;
  return sps.max_dec_frame_buffering;
}

TEST_F(DecoderBehaviourTest, PicturesLeaveOnceMoreThanTheOutputDelayWait) {
  // With one decoding thread: baseline (picture order type 2) leaves at once, main with the
  // B-pyramid after "max_dec_frame_buffering" further pictures, so before picture n goes in
  // n - delay pictures are out.
  struct Case {
    const char* x264;
    bool pocType2;
  };
  const Case cases[] = {{"-profile:v baseline", true}, {"-profile:v main", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x264);
    const auto clip = dir_ / "delay.mp4";
    ASSERT_TRUE(MakeClip(std::string("-f lavfi -i testsrc2=size=176x144:rate=25 -t 1 -c:v libx264 ") + c.x264, clip));
    Packets packets = ReadPackets(clip);
    // Read from the clip itself, because the encoder chooses the value for the main profile.
    const int delay = c.pocType2 ? 0 : MaxDecFrameBuffering(packets.avcC);
    ASSERT_GE(delay, 0);
    if (!c.pocType2) {
      // A delay of 0 would make this case the same as the baseline one and leave the waiting
      // untested.
      EXPECT_GT(delay, 0);
    }
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, kAvcunpackKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The expected counts are exact only if a picture's decoding is finished before the next
    // packet goes in, so a single thread is set before the filter is created.
    const DWORD oneThread = 1;
    RegSetValueExA(key, "ThreadingMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&oneThread), sizeof oneThread);
    RegCloseKey(key);
    HRESULT hr = S_OK;
    auto* decoder = static_cast<CH264Decoder*>(CH264Decoder::CreateInstance(nullptr, &hr));
    videotest::SampleSink* sink = nullptr;
    std::vector<size_t> outBefore;
    videotest::VideoGraph graph;
    CComPtr<IBaseFilter> decoderRef(decoder);
    const CMediaType type = Avc1Type(packets);
    // The callback takes `sink` by reference because the sink is created a few lines below. It is
    // called while the graph runs, when the pointer has been set, and notes how many pictures are
    // out before each packet.
    auto* source =
        new videotest::FrameSource(type, packets.frames, [&](size_t) { outBefore.push_back(sink->Samples().size()); });
    CComPtr<IBaseFilter> sourceRef(source);
    sink = new videotest::SampleSink();
    CComPtr<IBaseFilter> sinkRef(sink);
    graph.Add(sourceRef, L"source");
    graph.Add(decoderRef, L"decoder");
    graph.Add(sinkRef, L"sink");
    const CMediaType i420 = I420();
    ASSERT_EQ(graph.Connect(source->Output(), videotest::FreePin(decoder, PINDIR_INPUT), &type), S_OK);
    ASSERT_EQ(graph.Connect(videotest::FreePin(decoder, PINDIR_OUTPUT), sink->Input(), &i420), S_OK);
    ASSERT_EQ(graph.RunToEnd(60000), S_OK);
    ASSERT_EQ(outBefore.size(), 25u);
    for (size_t n = 0; n < outBefore.size(); ++n) {
      // With a delay of 2, nothing is out before pictures 0, 1 and 2, one picture before 3 and two
      // before 4. The condition also keeps the unsigned subtraction from going below 0.
      EXPECT_EQ(outBefore[n], n > static_cast<size_t>(delay) ? n - delay : 0) << "before picture " << n;
    }
    // The pictures still waiting after the last packet have to come out at the end of the stream,
    // so the whole list is compared.
    EXPECT_EQ(Md5s(Decoded{sink->Samples(), S_OK}), ReferenceMd5s(clip));
  }
}

TEST_F(DecoderBehaviourTest, ASampleOfAnotherStreamIdPassesThroughUndecoded) {
  std::vector<videotest::Frame> frames = packets_.frames;
  videotest::Frame control;
  // These bytes are no valid length-prefixed packet, and a decoded picture has 176 * 144 * 3 / 2 =
  // 38016 bytes, so a sample equal to them can only be the one passed through.
  control.bytes = {1, 2, 3, 4, 5};
  control.start = frames[5].start;
  control.streamId = 1;
  frames.insert(frames.begin() + 5, control);
  const Decoded decoded = DecodeFrames(Avc1Type(packets_), frames, I420());
  ASSERT_EQ(decoded.run, S_OK);
  ASSERT_EQ(decoded.samples.size(), 51u);
  std::vector<videotest::Received> pictures;
  size_t passed = 0;
  for (const videotest::Received& sample : decoded.samples) {
    if (sample.bytes == control.bytes) {
      ++passed;
    } else {
      pictures.push_back(sample);
    }
  }
  EXPECT_EQ(passed, 1u);
  // The sample went in between two packets of a group, so equal MD5s show that it left the
  // decoding around it undisturbed.
  EXPECT_EQ(Md5s(Decoded{pictures, S_OK}), reference_);
}

TEST_F(DecoderBehaviourTest, ANalLengthSizeTheRecordCannotTellRefusesTheStream) {
  CMediaType type = Avc1Type(packets_);
  // For AVC1 this field holds the size of the NAL length in bytes. An avcC allows 1, 2 and 4, so 3
  // cannot be used. The pins still connect; the refusal comes when the graph is started.
  reinterpret_cast<MPEG2VIDEOINFO*>(type.pbFormat)->dwFlags = 3;
  const Decoded decoded = DecodeFrames(type, packets_.frames, I420());
  EXPECT_EQ(decoded.run, E_FAIL);  // StartStreaming refuses: the graph does not run
  EXPECT_TRUE(decoded.samples.empty());
}

TEST_F(DecoderBehaviourTest, QualityMessagesSetTheDropLevel) {
  struct Step {
    // In units of 100 ns, so 3000000 is 0.3 s; a negative value means the picture was early.
    REFERENCE_TIME late;
    int level;
  };
  // The order belongs to the expectation, because the level depends on the one before it. 10 ms
  // late leaves level 12 in place, and 4 ms brings it to 0. From there 60, 120 and 200 ms give 4,
  // 6 and 8, 20 ms brings 8 down to 1, and an early picture gives 0.
  const Step steps[] = {{3000000, 12}, {100000, 12}, {40000, 0},  {600000, 4},
                        {1200000, 6},  {2000000, 8}, {200000, 1}, {-5000000, 0}};
  HRESULT hr = S_OK;
  auto* decoder = static_cast<CH264Decoder*>(CH264Decoder::CreateInstance(nullptr, &hr));
  std::vector<int> levels;
  const Decoded decoded = DecodeFrames(Avc1Type(packets_), packets_.frames, I420(), decoder, [&](size_t n) {
    // All the steps run in one call, between two packets, so no quality message from the sink
    // comes between them. The last step leaves level 0 for the rest of the clip.
    if (n != 1) return;
    for (const Step& step : steps) {
      decoder->AlterQuality(Quality{Famine, 1000, step.late, 0});
      levels.push_back(decoder->DropLevel());
    }
  });
  ASSERT_EQ(decoded.run, S_OK);
  std::vector<int> expected;
  for (const Step& step : steps) expected.push_back(step.level);
  EXPECT_EQ(levels, expected);
}

TEST_F(DecoderBehaviourTest, TheKitDecoderDecodesAgainAfterADrain) {
  UMC::H264VideoDecoder decoder;
  UMC::VideoDecoderParams params;
  params.numThreads = 1;
  params.info.stream_subtype = UMC::AVC1_VIDEO;
  UMC::MediaData configuration;
  // The configuration borrows the fixture's avcC bytes, which live as long as the test.
  configuration.SetBufferPointer(packets_.avcC.data(), packets_.avcC.size());
  params.m_pData = &configuration;
  ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
  UMC::VideoData picture;
  // The caller provides the picture memory; the same picture is filled again and again because
  // only the number of pictures counts here.
  picture.Init(kWidth, kHeight, UMC::YUV420);
  picture.Alloc();
  // Feeds the whole clip, then drains with a null source until no picture is left. While packets
  // go in, a call that gives no picture adds 0, since the decoder holds pictures back for
  // reordering; the drain delivers the rest, so the two parts together make 50.
  const auto pictures = [&] {
    int count = 0;
    for (videotest::Frame& frame : packets_.frames) {
      UMC::MediaData unit;
      unit.SetBufferPointer(frame.bytes.data(), frame.bytes.size());
      unit.SetTime(frame.start / 1e7);
      count += decoder.GetFrame(&unit, &picture) == UMC::UMC_OK;
    }
    while (decoder.GetFrame(nullptr, &picture) == UMC::UMC_OK) ++count;
    return count;
  };
  EXPECT_EQ(pictures(), 50);
  EXPECT_EQ(pictures(), 50);  // the clip again after the drain, from its IDR picture
}

TEST(H264VideoDecoderTest, CallsOutOfOrderAndTinySources) {
  UMC::H264VideoDecoder decoder;
  UMC::MediaData source;
  UMC::VideoData picture;
  // A start code with no NAL unit behind it: input the decoder can take in but get no picture
  // from.
  BYTE bytes[3] = {0, 0, 1};
  source.SetBufferPointer(bytes, sizeof bytes);
  EXPECT_EQ(decoder.GetFrame(&source, &picture), UMC::UMC_ERR_NOT_INITIALIZED);
  UMC::BaseCodecParams wrongRecord;
  // A plain BaseCodecParams is not the video record Init needs, and it is answered like a null
  // pointer.
  EXPECT_EQ(decoder.Init(&wrongRecord), UMC::UMC_ERR_NULL_PTR);
  UMC::VideoDecoderParams params;
  params.numThreads = 1;
  ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
  EXPECT_EQ(decoder.GetFrame(nullptr, nullptr), UMC::UMC_ERR_NULL_PTR);
  EXPECT_EQ(decoder.GetFrame(&source, &picture), UMC::UMC_ERR_NOT_ENOUGH_DATA);
  // The data is used up even though the status asks for more, so a caller must not offer the same
  // bytes again.
  EXPECT_EQ(source.GetDataSize(), 0u);  // consumed
  EXPECT_EQ(decoder.GetFrame(nullptr, nullptr), UMC::UMC_ERR_NULL_PTR);
  EXPECT_EQ(decoder.GetFrame(nullptr, &picture), UMC::UMC_ERR_NOT_ENOUGH_DATA);  // nothing held
  UMC::MediaData none;
  // An empty source is not a drain: it asks for more data before the missing output matters,
  // whereas a null source with a null output is a null pointer error.
  EXPECT_EQ(decoder.GetFrame(&none, nullptr), UMC::UMC_ERR_NOT_ENOUGH_DATA);
  EXPECT_EQ(decoder.GetFrame(nullptr, &none), UMC::UMC_ERR_INVALID_PARAMS);  // a drain into no picture
}

TEST(H264VideoDecoderTest, ThreadingModes) {
  struct Case {
    int mode;
    int threads;
  };
  // hardware_concurrency may return 0 when the number is unknown; the lower limit turns that into
  // one thread. A machine with 16 processors gives 8.
  const int processors = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
  // 0 and negative modes take the processor count, 1 to 8 are used as given, and 9 is cut to 8.
  const Case cases[] = {{0, processors}, {1, 1}, {8, 8}, {9, 8}, {-2, processors}};
  for (const Case& c : cases) {
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = c.mode;
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    EXPECT_EQ(decoder.Threads(), c.threads) << c.mode;
  }
}

}  // namespace
}  // namespace avctest
