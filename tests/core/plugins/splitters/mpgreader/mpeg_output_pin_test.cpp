// The MPEG splitter's output pin without a graph: ADTS and H.264 reframing
// and the offset correction, packet by packet.
#include "core/plugins/splitters/mpgreader/mpeg_output_pin.h"

#include <gtest/gtest.h>

#include "mpeg_fixtures.h"
#include "splitter_test_filters.h"

namespace {

using mpegtest::Append;
using mpegtest::Bytes;

constexpr REFERENCE_TIME kNone = kNoPacketTime;

// A pin whose reframed packets are collected instead of delivered.
class CollectingPin : public CMpegSplitterOutputPin {
 public:
  CollectingPin(splittertest::TestSplitter* filter, REFGUID subtype)
      : CMpegSplitterOutputPin({CMediaType()}, L"Test", filter, filter->FilterLock(), &result_) {
    m_mt.subtype = subtype;
  }
  HRESULT DeliverReframed(std::unique_ptr<Packet> packet) override {
    delivered.push_back(std::move(packet));
    return S_OK;
  }
  HRESULT Send(const Bytes& bytes, REFERENCE_TIME start = kNone, bool discontinuity = false) {
    auto packet = std::make_unique<Packet>();
    packet->data = bytes;
    packet->start = start;
    packet->stop = start == kNone ? kNone : start + 1;
    packet->syncPoint = start != kNone;
    packet->discontinuity = discontinuity;
    return SendPacket(std::move(packet));
  }
  std::vector<REFERENCE_TIME> Starts() const {
    std::vector<REFERENCE_TIME> starts;
    for (const auto& p : delivered) starts.push_back(p->start);
    return starts;
  }
  std::vector<std::unique_ptr<Packet>> delivered;

 private:
  HRESULT result_ = S_OK;
};

class MpegOutputPinTest : public ::testing::Test {
 protected:
  splittertest::TestSplitter* filter_ = new splittertest::TestSplitter();
  CComPtr<IBaseFilter> holder_{static_cast<IBaseFilter*>(filter_)};
};

Bytes Filled(std::size_t count, BYTE value) { return Bytes(count, value); }

TEST_F(MpegOutputPinTest, AdtsFramesAcrossPesPacketsKeepTheirTimes) {
  CollectingPin pin(filter_, MEDIASUBTYPE_AAC);
  const Bytes a = mpegtest::AdtsFrame(Filled(100, 0xA1));
  const Bytes b = mpegtest::AdtsFrame(Filled(120, 0xB2));
  const Bytes c = mpegtest::AdtsFrame(Filled(90, 0xC3));
  // The first packet (T0) holds half of A; the second (T) the rest of A, all of B and half of C.
  Bytes first(a.begin(), a.begin() + 50);
  Bytes second(a.begin() + 50, a.end());
  Append(&second, b);
  second.insert(second.end(), c.begin(), c.begin() + 40);
  Bytes third(c.begin() + 40, c.end());
  Append(&third, mpegtest::AdtsFrame(Filled(10, 0xD4)));
  ASSERT_EQ(pin.Send(first, 1000), S_OK);
  ASSERT_EQ(pin.Send(second, 2000), S_OK);
  ASSERT_EQ(pin.Send(third, kNone), S_OK);
  ASSERT_GE(pin.delivered.size(), 3u);
  EXPECT_EQ(pin.Starts()[0], 1000);
  EXPECT_EQ(pin.Starts()[1], kNone);
  EXPECT_EQ(pin.Starts()[2], 2000);
  EXPECT_EQ(pin.delivered[0]->data, Filled(100, 0xA1));
  EXPECT_EQ(pin.delivered[1]->data, Filled(120, 0xB2));
  EXPECT_EQ(pin.delivered[2]->data, Filled(90, 0xC3));
}

TEST_F(MpegOutputPinTest, AdtsDataWithoutSyncIsDroppedUntilTheNextSyncWord) {
  CollectingPin pin(filter_, MEDIASUBTYPE_AAC);
  Bytes broken = mpegtest::AdtsFrame(Filled(50, 0x11));
  Append(&broken, Filled(30, 0x22));  // not followed by a sync word: lost
  ASSERT_EQ(pin.Send(broken, 1000), S_OK);
  ASSERT_EQ(pin.Send(Filled(500, 0x33), 2000), S_OK);  // no sync at all
  Bytes good = Filled(3, 0x44);
  Append(&good, mpegtest::AdtsFrame(Filled(60, 0x55)));
  Append(&good, mpegtest::AdtsFrame(Filled(60, 0x66)));
  ASSERT_EQ(pin.Send(good, 3000), S_OK);
  ASSERT_EQ(pin.delivered.size(), 2u);
  EXPECT_EQ(pin.delivered[0]->data, Filled(60, 0x55));
  EXPECT_EQ(pin.delivered[1]->data, Filled(60, 0x66));
  EXPECT_EQ(pin.Starts(), (std::vector<REFERENCE_TIME>{3000, kNone}));
}

// One NAL unit behind a start code of `codeBytes` (3 or 4).
Bytes Nal(BYTE type, std::size_t size, int codeBytes = 4) {
  Bytes out = codeBytes == 4 ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
  out.push_back(type);
  for (std::size_t i = 1; i < size; ++i) out.push_back(static_cast<BYTE>(0x10 + i % 0x70));
  return out;
}

// The NAL types of an access unit in length-prefixed form; empty when a length does not fit.
std::vector<int> NalTypes(const Bytes& unit) {
  std::vector<int> types;
  for (std::size_t at = 0; at + 4 < unit.size();) {
    const std::size_t length = std::size_t{unit[at]} << 24 | unit[at + 1] << 16 | unit[at + 2] << 8 | unit[at + 3];
    if (at + 4 + length > unit.size()) return {};
    types.push_back(unit[at + 4] & 0x1F);
    at += 4 + length;
  }
  return types;
}

TEST_F(MpegOutputPinTest, H264AccessUnitsStartAtDelimitersWithThreeByteCodes) {
  CollectingPin pin(filter_, MEDIASUBTYPE_AVC1);
  // As a TS muxer leaves x264's output: AUD, SPS, PPS behind 4-byte codes, SEI and slices behind 3-byte ones.
  Bytes first = Nal(0x09, 2);
  Append(&first, Nal(0x67, 12));
  Append(&first, Nal(0x68, 4));
  Append(&first, Nal(0x06, 20, 3));
  Append(&first, Nal(0x65, 300, 3));
  Bytes second = Nal(0x09, 2);
  Append(&second, Nal(0x41, 100, 3));
  // A slice split across two PES packets, the second without time.
  Bytes third = Nal(0x09, 2);
  Bytes slice = Nal(0x01, 200, 3);
  third.insert(third.end(), slice.begin(), slice.begin() + 80);
  const Bytes rest(slice.begin() + 80, slice.end());
  ASSERT_EQ(pin.Send(first, 100), S_OK);
  ASSERT_EQ(pin.Send(second, 200), S_OK);
  ASSERT_EQ(pin.Send(third, 300), S_OK);
  ASSERT_EQ(pin.Send(rest, kNone), S_OK);
  ASSERT_EQ(pin.Send(Nal(0x09, 2), 400), S_OK);
  ASSERT_EQ(pin.Send(Nal(0x09, 2), 500), S_OK);
  ASSERT_EQ(pin.delivered.size(), 3u);
  EXPECT_EQ(NalTypes(pin.delivered[0]->data), (std::vector<int>{9, 7, 8, 6, 5}));
  EXPECT_EQ(NalTypes(pin.delivered[1]->data), (std::vector<int>{9, 1}));
  EXPECT_EQ(NalTypes(pin.delivered[2]->data), (std::vector<int>{9, 1}));
  EXPECT_EQ(pin.delivered[2]->data.size(), 4u + 2 + 4 + 200);
  EXPECT_EQ(pin.Starts(), (std::vector<REFERENCE_TIME>{100, 200, 300}));
  EXPECT_TRUE(pin.delivered[0]->syncPoint);
}

TEST_F(MpegOutputPinTest, H264WithoutDelimitersStartsUnitsAtTimedNalUnits) {
  CollectingPin pin(filter_, MEDIASUBTYPE_AVC1);
  Bytes first = Nal(0x67, 10);
  Append(&first, Nal(0x68, 4));
  Append(&first, Nal(0x65, 50));
  ASSERT_EQ(pin.Send(first, 100), S_OK);
  ASSERT_EQ(pin.Send(Nal(0x41, 30), 200), S_OK);
  ASSERT_EQ(pin.Send(Nal(0x41, 30), kNone), S_OK);  // untimed: joins the unit before
  ASSERT_EQ(pin.Send(Nal(0x41, 30), 300), S_OK);
  ASSERT_EQ(pin.Send(Nal(0x41, 30), 400), S_OK);
  ASSERT_EQ(pin.Send(Nal(0x41, 30), 500), S_OK);
  ASSERT_EQ(pin.delivered.size(), 3u);
  EXPECT_EQ(NalTypes(pin.delivered[0]->data), (std::vector<int>{7, 8, 5}));
  EXPECT_EQ(NalTypes(pin.delivered[1]->data), (std::vector<int>{1, 1}));
  EXPECT_EQ(pin.Starts(), (std::vector<REFERENCE_TIME>{100, 200, 300}));
}

TEST_F(MpegOutputPinTest, H264DataWithoutStartCodesIsBounded) {
  CollectingPin pin(filter_, MEDIASUBTYPE_AVC1);
  const Bytes junk(1024 * 1024, 0x5A);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(pin.Send(junk, i * 100), S_OK);
  // An access unit that never ends is dropped past the bound; reframing resumes after it.
  Bytes huge = Nal(0x09, 2);
  Append(&huge, Nal(0x01, CMpegSplitterOutputPin::kMaxAccessUnitBytes + 10, 3));
  ASSERT_EQ(pin.Send(huge, 2000), S_OK);
  ASSERT_EQ(pin.Send(Nal(0x09, 2), 3000), S_OK);
  Bytes unit = Nal(0x41, 20);
  ASSERT_EQ(pin.Send(unit, kNone), S_OK);
  ASSERT_EQ(pin.Send(Nal(0x09, 2), 4000), S_OK);
  ASSERT_EQ(pin.Send(Nal(0x09, 2), 5000), S_OK);
  ASSERT_FALSE(pin.delivered.empty());
  EXPECT_EQ(NalTypes(pin.delivered.back()->data), (std::vector<int>{9, 1}));
  for (const auto& p : pin.delivered) EXPECT_LE(p->data.size(), CMpegSplitterOutputPin::kMaxAccessUnitBytes);
}

TEST_F(MpegOutputPinTest, OffsetCorrectionJoinsJumpsAndResetsAtNewSegments) {
  CollectingPin pin(filter_, MEDIASUBTYPE_MPEG2_VIDEO);
  ASSERT_EQ(pin.Send({1}, 10000000), S_OK);
  ASSERT_EQ(pin.Send({2}, 10000000 + 100000000), S_OK);             // 10 s on
  ASSERT_EQ(pin.Send({3}, 10000000 + 100400000), S_OK);             // 40 ms after that
  ASSERT_EQ(pin.Send({4}, 10000000 + 100800000 + 50000000), S_OK);  // a 5 s jump stays
  EXPECT_EQ(pin.Starts(), (std::vector<REFERENCE_TIME>{10000000, 10000000, 10400000, 10800000 + 50000000}));

  CollectingPin off(filter_, MEDIASUBTYPE_MPEG2_VIDEO);
  off.SetOffsetCorrection(false);
  ASSERT_EQ(off.Send({1}, 10000000), S_OK);
  ASSERT_EQ(off.Send({2}, 110000000), S_OK);
  EXPECT_EQ(off.Starts(), (std::vector<REFERENCE_TIME>{10000000, 110000000}));
}

}  // namespace
