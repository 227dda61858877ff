// The byte-stream frame constructor on synthetic NAL units: access units end
// where the next picture's first slice begins (the parameter sets and SEI in
// between go with the next picture), pieces of any size give the same units,
// a unit takes the time of the piece its first byte came in, once; bytes
// before the first start code are dropped; the end of the stream gives the
// rest; a full buffer is refused and emptied.
#include "mediakit/h264_frame_constructor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// A NAL unit behind a 4-byte (or 3-byte) start code. Slices carry
// first_mb_in_slice 0 (ue '1') or 1 (ue '010') and filler without zeros.
Bytes Nal(BYTE header, bool firstSlice = true, bool shortCode = false) {
  Bytes bytes = shortCode ? Bytes{0, 0, 1} : Bytes{0, 0, 0, 1};
  bytes.push_back(header);
  const int type = header & 0x1F;
  if (type == 1 || type == 5) bytes.push_back(firstSlice ? 0x88 : 0x48);
  bytes.insert(bytes.end(), 20, 0xAA);
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kSps = Nal(0x67);
const Bytes kPps = Nal(0x68);
const Bytes kSei = Nal(0x06);
const Bytes kIdr = Join({Nal(0x65), Nal(0x65, false)});  // two slices
const Bytes kP = Nal(0x41);
const Bytes kB = Nal(0x01, true, true);

struct Unit {
  Bytes bytes;
  double time;
};

std::vector<Unit> Drain(UMC::H264FrameConstructor& constructor, bool endOfStream) {
  std::vector<Unit> units;
  UMC::MediaData frame;
  while (constructor.GetFrame(&frame, endOfStream) == UMC::UMC_OK) {
    units.push_back(
        Unit{Bytes(frame.GetDataPointer(), frame.GetDataPointer() + frame.GetDataSize()), frame.GetStartTime()});
    constructor.ReleaseFrame();
  }
  return units;
}

TEST(H264FrameConstructorTest, PicturesEndWhereTheNextPictureBeginsInPiecesOfAnySize) {
  const Bytes first = Join({kSps, kPps, kIdr});
  const Bytes second = Join({kSei, kP});
  const Bytes stream = Join({first, second, kB});
  for (size_t piece : {size_t{1}, size_t{3}, size_t{17}, stream.size()}) {
    SCOPED_TRACE(piece);
    UMC::H264FrameConstructor constructor;
    constructor.Init({});
    std::vector<Unit> units;
    for (size_t at = 0; at < stream.size(); at += piece) {
      const size_t size = std::min(piece, stream.size() - at);
      ASSERT_EQ(constructor.PutData(stream.data() + at, size, UMC::kNoTime), UMC::UMC_OK);
      for (Unit& unit : Drain(constructor, false)) units.push_back(std::move(unit));
    }
    // The last picture waits for the next one, or for the end of the stream.
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].bytes, first);
    EXPECT_EQ(units[1].bytes, second);
    const std::vector<Unit> rest = Drain(constructor, true);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].bytes, kB);
    EXPECT_EQ(constructor.HeldBytes(), 0u);
  }
}

TEST(H264FrameConstructorTest, AUnitTakesTheTimeOfThePieceItsFirstByteCameInOnce) {
  UMC::H264FrameConstructor constructor;
  constructor.Init({});
  const Bytes first = Join({kSps, kPps, kIdr});
  // The second piece holds the end of the IDR picture and the start of the next picture.
  const size_t cut = first.size() - 5;
  const Bytes stream = Join({first, kP, kB, kP});
  constructor.PutData(stream.data(), cut, 1.0);
  constructor.PutData(stream.data() + cut, kP.size() + 5, 2.0);
  constructor.PutData(stream.data() + cut + 5 + kP.size(), stream.size() - cut - 5 - kP.size(), -0.5);
  std::vector<Unit> units = Drain(constructor, true);
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0].time, 1.0);
  EXPECT_EQ(units[1].time, 2.0);              // begins in the second piece
  EXPECT_EQ(units[2].time, -0.5);             // a negative time is a time
  EXPECT_FALSE(UMC::HasTime(units[3].time));  // its piece's time went to the unit before
}

TEST(H264FrameConstructorTest, BytesBeforeTheFirstStartCodeAreDropped) {
  UMC::H264FrameConstructor constructor;
  constructor.Init({});
  const Bytes stream = Join({Bytes{0x12, 0x34, 0x00, 0x56}, kIdr, kP});
  constructor.PutData(stream.data(), stream.size(), 0.0);
  const std::vector<Unit> units = Drain(constructor, true);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].bytes, kIdr);
}

TEST(H264FrameConstructorTest, AFullBufferIsRefusedAndEmptiedSoTheStreamRecovers) {
  UMC::H264FrameConstructor constructor;
  constructor.Init({64});
  const Bytes noPicture(60, 0x5A);
  EXPECT_EQ(constructor.PutData(noPicture.data(), noPicture.size(), 0.0), UMC::UMC_OK);
  EXPECT_EQ(constructor.PutData(noPicture.data(), noPicture.size(), 0.0), UMC::UMC_ERR_ALLOC);
  EXPECT_EQ(constructor.HeldBytes(), 0u);
  const Bytes stream = Join({kP, kB});
  ASSERT_EQ(constructor.PutData(stream.data(), stream.size(), 3.0), UMC::UMC_OK);
  const std::vector<Unit> units = Drain(constructor, true);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].bytes, kP);
}

}  // namespace
