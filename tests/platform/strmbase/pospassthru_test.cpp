// Position pass-through: seeking questions answered upstream, and a
// renderer's current position from the samples it registers.
#include <gtest/gtest.h>

#include "strmbase/pospassthru.h"
#include "test_filters.h"

namespace strmbasetest {
namespace {

// A source pin that answers IMediaSeeking with fixed positions.
class SeekingStream : public TestSourceStream, public IMediaSeeking {
 public:
  SeekingStream(HRESULT* hr, CSource* filter) : TestSourceStream(hr, filter, VideoType(MEDIASUBTYPE_RGB32), 1) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    // Only IMediaSeeking is added, not IMediaPosition. The test that expects E_NOTIMPL from
    // get_Duration depends on that.
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return TestSourceStream::NonDelegatingQueryInterface(iid, object);
  }
  // Duration, stop and current position each have a different value, so a test can tell from the
  // number which method the pass-through asked.
  HRESULT GetDuration(LONGLONG* duration) override {
    *duration = 1234;
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG* stop) override {
    *stop = 5000;
    return S_OK;
  }
  HRESULT GetCurrentPosition(LONGLONG* current) override {
    *current = 77;
    return S_OK;
  }
  // Ignores both formats and returns the value unchanged, so a time keeps its number when it is
  // converted through this pin.
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID*, LONGLONG source, const GUID*) override {
    *target = source;
    return S_OK;
  }
  HRESULT GetCapabilities(DWORD*) override { return E_NOTIMPL; }
  HRESULT CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
  HRESULT IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
  HRESULT QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
  HRESULT GetTimeFormat(GUID*) override { return E_NOTIMPL; }
  HRESULT IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
  HRESULT SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
  HRESULT SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  HRESULT GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetRate(double) override { return E_NOTIMPL; }
  HRESULT GetRate(double*) override { return E_NOTIMPL; }
  HRESULT GetPreroll(LONGLONG*) override { return E_NOTIMPL; }
};

class PosPassThruTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = S_OK;
    // The constructor adds the stream to the source's pins, which own it, so the pointer is not
    // kept. TestSource has already made pin 0, which makes this pin 1.
    new SeekingStream(&hr, source_.object);  // pin 1 of the source
    ASSERT_EQ(Connect(source_.object, 1, renderer_.object, 0), S_OK);
  }
  // Runs before the fixture's members are destroyed, so neither filter goes away while its pin is
  // still connected to the other.
  void TearDown() override { DisconnectAll({source_.object, renderer_.object}); }

  Owned<TestSource> source_{new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1)};
  Owned<TestRenderer> renderer_{new TestRenderer(MEDIASUBTYPE_RGB32)};
};

TEST_F(PosPassThruTest, AsksThePinsUpstreamPeer) {
  CComPtr<IUnknown> passThru;
  // The pass-through is given the renderer's input pin and finds the pin to ask through that pin's
  // connection, here the SeekingStream.
  ASSERT_EQ(CreatePosPassThru(nullptr, FALSE, renderer_->Input(), &passThru), S_OK);
  CComQIPtr<IMediaSeeking> seeking(passThru.p);
  ASSERT_TRUE(seeking);
  LONGLONG value = 0;
  ASSERT_EQ(seeking->GetDuration(&value), S_OK);
  EXPECT_EQ(value, 1234);
  ASSERT_EQ(seeking->GetCurrentPosition(&value), S_OK);
  EXPECT_EQ(value, 77);
  // The peer has no IMediaPosition.
  CComQIPtr<IMediaPosition> position(passThru.p);
  ASSERT_TRUE(position);
  REFTIME seconds = 0;
  // The interface itself is offered, but a call on it has no IMediaPosition upstream to go to and
  // so reports E_NOTIMPL.
  EXPECT_EQ(position->get_Duration(&seconds), E_NOTIMPL);

  // A pin without a peer has nobody to ask.
  CComPtr<IUnknown> unconnected;
  // The fixture connects only pin 1, so pin 0 of the source has no peer. Creating the pass-through
  // still succeeds; it is the question that fails.
  ASSERT_EQ(CreatePosPassThru(nullptr, FALSE, source_->GetPin(0), &unconnected), S_OK);
  CComQIPtr<IMediaSeeking> nobody(unconnected.p);
  EXPECT_EQ(nobody->GetDuration(&value), E_NOTIMPL);
}

TEST_F(PosPassThruTest, RendererReportsTheRegisteredSampleTime) {
  HRESULT hr = S_OK;
  auto* renderer = new CRendererPosPassThru(L"test", nullptr, &hr, renderer_->Input());
  // Holds the object through its non-delegating unknown and destroys it at the end of the test.
  // `renderer` and `seeking` are plain pointers without references of their own.
  CComPtr<IUnknown> keep(renderer->GetNonDelegatingUnknown());
  IMediaSeeking* seeking = renderer;
  LONGLONG current = 0;
  ASSERT_EQ(seeking->GetCurrentPosition(&current), S_OK);
  EXPECT_EQ(current, 77);  // nothing registered: the peer's answer
  ASSERT_EQ(renderer->RegisterMediaTime(500, 600), S_OK);
  ASSERT_EQ(seeking->GetCurrentPosition(&current), S_OK);
  // The start of the registered range 500 to 600 is reported, not its end.
  EXPECT_EQ(current, 500);
  // After the end of the stream the position is the 5000 from the peer's GetStopPosition, not the
  // 600 at which the last registered sample ended.
  ASSERT_EQ(renderer->EOS(), S_OK);
  ASSERT_EQ(seeking->GetCurrentPosition(&current), S_OK);
  EXPECT_EQ(current, 5000);  // the stop position
  // Forgets the registered times, so the next question goes to the peer again and gives 77.
  ASSERT_EQ(renderer->ResetMediaTime(), S_OK);
  ASSERT_EQ(seeking->GetCurrentPosition(&current), S_OK);
  EXPECT_EQ(current, 77);
}

TEST(PosPassThru, TransformOutputPassesSeekingUpstream) {
  Owned source(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  HRESULT hr = S_OK;
  new SeekingStream(&hr, source.object);
  Owned transform(new TestTransform);
  ASSERT_EQ(Connect(source.object, 1, transform.object, 0), S_OK);
  // Asks the output pin (pin 1), while the connection to the source is on the input pin (pin 0).
  // The answer therefore has to cross the filter from its output side to the peer of its input.
  CComQIPtr<IMediaSeeking> seeking(static_cast<IPin*>(transform->GetPin(1)));
  ASSERT_TRUE(seeking);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 1234);
  seeking.Release();
  DisconnectAll({source.object, transform.object});
}

}  // namespace
}  // namespace strmbasetest
