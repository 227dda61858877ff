// The TS writer's configuration interfaces: INetSink, IOrvaTsMapping and
// ICodecAPI, with the limits the filter keeps.
#include <gtest/gtest.h>

#include <string>

#include "com/taskmem.h"
#include "com/variant.h"
#include "common/registry_settings.h"
#include "core/plugins/tspush/filter/ts_properties.h"
#include "renderer_fixture.h"

namespace tstest {
namespace {

// The name must be in the table, because the result of the lookup is dereferenced at once.
const GUID& PropertyId(const wchar_t* name) { return FindProperty(kTsWriterProperties, name)->id; }

// Reads come back as VT_I4 even for properties that are set with VT_INT.
LONG Value(ICodecAPI* codec, const wchar_t* name) {
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(codec->GetValue(&PropertyId(name), &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  return value.lVal;
}

TEST_F(TsRendererTest, SetDestChoosesTheOutputModeAndPort) {
  struct Case {
    const wchar_t* destination;
    LONG port;  // argument
    LONG mode;
    LONG storedPort;
  };
  // The cases run on one filter and their order matters, because port 0 with no port in the text
  // keeps the stored one: the second case still reads 5000 from the first, the fourth 6000 from
  // the third. Mode 0 comes only from a URL whose path names an elementary stream. In the third
  // case the path is dropped behind the port, and the fourth is a plain file, so both give mode 1.
  for (const Case& c : {Case{L"udp://239.0.0.1:5000", 0, 1, 5000}, Case{L"udp://239.0.0.1/video.m2v", 0, 0, 5000},
                        Case{L"udp://239.0.0.1:6000/video.m2v", 0, 1, 6000}, Case{L"/tmp/out.m2v", 0, 1, 6000},
                        Case{L"/tmp/out.ts", 7000, 1, 7000}}) {
    ASSERT_EQ(net_->SetDest(c.destination, c.port), S_OK);
    LONG mode = -1;
    ASSERT_EQ(net_->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, c.mode) << c.destination;
    wchar_t text[64];
    LONG port = 0;
    ASSERT_EQ(net_->GetDest(text, 64, &port), S_OK);
    EXPECT_STREQ(text, c.destination);
    EXPECT_EQ(port, c.storedPort) << c.destination;
  }
  EXPECT_EQ(net_->SetMode(2), E_INVALIDARG);
}

// Texts longer than the filter's buffers are refused, and GetDest never
// writes past the caller's length.
TEST_F(TsRendererTest, TextsAreBoundedBothWays) {
  // With its terminator this text takes 1024 characters, the most that fits. The refused text
  // after it must leave it stored, which the "aaa" read below confirms.
  EXPECT_EQ(net_->SetDest(std::wstring(1023, L'a').c_str(), 0), S_OK);
  EXPECT_EQ(net_->SetDest(std::wstring(1024, L'b').c_str(), 0), E_INVALIDARG);
  wchar_t text[8];
  // Marks the last element, to show that a length of 4 yields three characters and a terminator
  // and touches nothing behind them. The caller gets the cut text along with the error.
  text[7] = L'#';
  EXPECT_EQ(net_->GetDest(text, 4, nullptr), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_STREQ(text, L"aaa");
  EXPECT_EQ(text[7], L'#');

  EXPECT_EQ(net_->SetInterface(L"255.255.255.255 "), S_OK);  // 16 characters
  EXPECT_EQ(net_->SetInterface(L"255.255.255.255  "), E_INVALIDARG);
  EXPECT_EQ(net_->SetInterface(nullptr), E_FAIL);
  // GetInterface allocates the string and the caller frees it with CoTaskMemFree. The value read
  // is still the 16-character one, so the two refused calls changed nothing.
  LPWSTR address = nullptr;
  ASSERT_EQ(net_->GetInterface(&address), S_OK);
  EXPECT_STREQ(address, L"255.255.255.255 ");
  CoTaskMemFree(address);
}

TEST_F(TsRendererTest, MappingChecksThePidsInOrderAndStoresAllOrNothing) {
  struct Case {
    LONG pmt, video, audio;
    HRESULT result;
  };
  // Only the first case is accepted. It sits on the limits: PMT PID 48 passes and 47 does not,
  // video PID 8175 passes and 8176 does not. The last three cases are in range but repeat a PID,
  // and the three must differ.
  for (const Case& c : {Case{48, 8175, 100, S_OK}, Case{47, 769, 770, E_INVALIDARG}, Case{768, 8176, 770, E_INVALIDARG},
                        Case{768, 769, -1, E_INVALIDARG}, Case{768, 768, 768, E_INVALIDARG},
                        Case{768, 769, 768, E_INVALIDARG}, Case{768, 770, 770, E_INVALIDARG}}) {
    EXPECT_EQ(mapping_->SetOrvaTsMapping(c.pmt, c.video, c.audio, 5, 6), c.result) << c.pmt << " " << c.video;
  }
  // Six refused calls came after the accepted one, so reading its five values back shows that no
  // refused call stored a part of its arguments.
  LONG values[5] = {};
  ASSERT_EQ(mapping_->GetOrvaTsMapping(&values[0], &values[1], &values[2], &values[3], &values[4]), S_OK);
  EXPECT_EQ(values[0], 48);
  EXPECT_EQ(values[1], 8175);
  EXPECT_EQ(values[2], 100);
  EXPECT_EQ(values[3], 5);
  EXPECT_EQ(values[4], 6);
  EXPECT_EQ(mapping_->GetOrvaTsMapping(&values[0], nullptr, &values[2], &values[3], &values[4]), E_POINTER);

  // Loading the defaults replaces the whole mapping: the PMT PID goes from 48 back to 768, and the
  // video PID comes from the registry value.
  setRegistryDword(L"SOFTWARE\\orvantis\\TsWriter", L"PID_VIDEO", 1000);
  ASSERT_EQ(mapping_->LoadOrvaTsMappingDefaults(), S_OK);
  ASSERT_EQ(mapping_->GetOrvaTsMapping(&values[0], &values[1], &values[2], &values[3], &values[4]), S_OK);
  EXPECT_EQ(values[0], 768);
  EXPECT_EQ(values[1], 1000);

  EXPECT_EQ(mapping_->SetOrvaTsMuxRate(-1), E_INVALIDARG);
  EXPECT_EQ(mapping_->SetOrvaTsMuxRate(0), S_OK);
  // Starts at -1 so that the 0 read back must have been written by the call.
  LONG rate = -1;
  EXPECT_EQ(mapping_->GetOrvaTsMuxRate(&rate), S_OK);
  EXPECT_EQ(rate, 0);
}

// Values of the wrong VARIANT type are refused instead of taken as success.
TEST_F(TsRendererTest, CodecApiTakesTheTypesOfItsTable) {
  EXPECT_EQ(Value(codec_, L"PROPID_orvaUDPPacketSize"), 1316);
  EXPECT_EQ(Value(codec_, L"PROPID_orvaHLSWriterSegmentSize"), 0);
  struct Case {
    const wchar_t* name;
    VARTYPE type;
    LONG value;
    HRESULT result;
    LONG stored;
  };
  // The accepted type belongs to the property: the segment size takes VT_INT, while DeleteSegments
  // takes VT_I4 and refuses VT_INT. The filter is shared by all cases, so after a refusal the
  // stored value is the one an earlier case left, such as 10 after the VT_BSTR case.
  for (const Case& c : {Case{L"PROPID_orvaHLSWriterSegmentSize", VT_INT, 10, S_OK, 10},
                        Case{L"PROPID_orvaHLSWriterSegmentSize", VT_BSTR, 0, E_INVALIDARG, 10},
                        Case{L"PROPID_orvaHLSWriterDeleteSegments", VT_I4, 3, S_OK, 3},
                        Case{L"PROPID_orvaHLSWriterDeleteSegments", VT_INT, 4, E_INVALIDARG, 3},
                        Case{L"PROPID_orvaUDPPacketSize", VT_I4, 187, E_INVALIDARG, 1316},
                        Case{L"PROPID_orvaUDPPacketSize", VT_INT, 9400, S_OK, 9400}}) {
    VARIANT value;
    VariantInit(&value);
    value.vt = c.type;
    value.lVal = c.value;
    // The number and the string pointer share storage, so the whole pointer is cleared before the
    // value is passed as a BSTR.
    if (c.type == VT_BSTR) value.bstrVal = nullptr;
    EXPECT_EQ(codec_->SetValue(&PropertyId(c.name), &value), c.result) << c.type;
    EXPECT_EQ(Value(codec_, c.name), c.stored);
  }
  // A class id serves as a GUID that is not in the property table. IsSupported answers it with
  // S_FALSE, a success code, whereas SetValue and GetValue fail.
  const GUID unknown = CLSID_TSRenderer;
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(codec_->IsSupported(&PropertyId(L"PROPID_orvaHLSWriterChunksInPlaylist")), S_OK);
  EXPECT_EQ(codec_->IsSupported(&unknown), S_FALSE);
  EXPECT_EQ(codec_->IsSupported(nullptr), E_POINTER);
  EXPECT_EQ(codec_->SetValue(&unknown, &value), E_INVALIDARG);
  EXPECT_EQ(codec_->GetValue(&unknown, &value), E_INVALIDARG);
  EXPECT_EQ(codec_->SetValue(nullptr, &value), E_POINTER);
}

TEST_F(TsRendererTest, PacketsPerBufferFromTheRegistrySetTheUdpPacketSize) {
  // The size is the packet count times 188, so 50 gives 9400. Zero and negative counts are raised
  // to one packet.
  for (const auto& [packets, size] : {std::pair{0, 188}, std::pair{-3, 188}, std::pair{50, 9400}}) {
    // The cast stores -3 as a large unsigned number, which the filter has to read back as signed
    // to end at 188.
    setRegistryDword(L"SOFTWARE\\orvantis\\TsWriter", L"PACKETS_PER_BUFFER", static_cast<DWORD>(packets));
    // The registry value takes effect when a filter is created, so it is written first and the
    // filter is then replaced.
    Release();
    Create();
    EXPECT_EQ(Value(codec_, L"PROPID_orvaUDPPacketSize"), size) << packets;
  }
}

}  // namespace
}  // namespace tstest
