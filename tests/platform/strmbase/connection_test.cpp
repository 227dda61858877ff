// Pin connection: type negotiation (accept and refuse), the errors of
// Connect and Disconnect, and the pin and media-type enumerators.
#include <gtest/gtest.h>

#include <string>

#include "com/taskmem.h"
#include "test_filters.h"

namespace strmbasetest {
namespace {

// Gives the pin's ID as a string, or an empty one if the query fails. QueryId allocates the text
// with the COM task allocator and leaves it to the caller, so it is copied first and then freed.
std::wstring IdOf(IPin* pin) {
  LPWSTR id = nullptr;
  if (FAILED(pin->QueryId(&id))) return L"";
  std::wstring text = id;
  CoTaskMemFree(id);
  return text;
}

TEST(Negotiation, AcceptedTypeConnectsBothPins) {
  Owned source(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  Owned renderer(new TestRenderer(MEDIASUBTYPE_RGB32));
  ASSERT_EQ(Connect(source.object, 0, renderer.object, 0), S_OK);
  CComPtr<IPin> peer;
  ASSERT_EQ(renderer->Input()->ConnectedTo(&peer), S_OK);
  // Both sides are compared as IPin pointers, since converting a pin object to one of its base
  // interfaces may change the address.
  EXPECT_EQ(peer.p, static_cast<IPin*>(source->GetPin(0)));
  CMediaType onInput;
  CMediaType onOutput;
  ASSERT_EQ(renderer->Input()->ConnectionMediaType(&onInput), S_OK);
  ASSERT_EQ(source->GetPin(0)->ConnectionMediaType(&onOutput), S_OK);
  EXPECT_TRUE(onInput == onOutput);
  EXPECT_TRUE(onInput == VideoType(MEDIASUBTYPE_RGB32));

  // A second attempt is refused and leaves the first connection in place for DisconnectAll to
  // undo.
  EXPECT_EQ(Connect(source.object, 0, renderer.object, 0), VFW_E_ALREADY_CONNECTED);
  DisconnectAll({source.object, renderer.object});
}

TEST(Negotiation, RefusedTypesLeaveBothPinsUnconnected) {
  Owned source(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  Owned renderer(new TestRenderer(MEDIASUBTYPE_YUY2));
  // Without a given type the pins try what they have to offer and run out of candidates. The next
  // call names a complete type and gets a different error, because there is no list to search.
  EXPECT_EQ(Connect(source.object, 0, renderer.object, 0), VFW_E_NO_ACCEPTABLE_TYPES);
  // A fully specified type is the only one tried.
  const CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2);
  EXPECT_EQ(Connect(source.object, 0, renderer.object, 0, &yuy2), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_FALSE(source->GetPin(0)->IsConnected());
  EXPECT_FALSE(renderer->GetPin(0)->IsConnected());
  CMediaType none;
  EXPECT_EQ(renderer->Input()->ConnectionMediaType(&none), VFW_E_NOT_CONNECTED);
  // QueryAccept works without a connection. The renderer itself takes YUY2, so it was the source
  // that turned down the complete type above.
  EXPECT_EQ(renderer->Input()->QueryAccept(&yuy2), S_OK);
  const CMediaType rgb = VideoType(MEDIASUBTYPE_RGB32);
  // A refusal is S_FALSE, which is a success code: compare with S_OK instead of using SUCCEEDED.
  EXPECT_EQ(renderer->Input()->QueryAccept(&rgb), S_FALSE);
}

TEST(Negotiation, PartialTypeLimitsTheCandidates) {
  Owned source(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  Owned renderer(new TestRenderer(MEDIASUBTYPE_RGB32));
  // With only the major type set, this acts as a filter on the candidates. The source offers just
  // one video type, so asking for audio leaves nothing to try, while asking for any video lets
  // RGB32 through.
  CMediaType audioOnly(&MEDIATYPE_Audio);
  EXPECT_EQ(Connect(source.object, 0, renderer.object, 0, &audioOnly), VFW_E_NO_ACCEPTABLE_TYPES);
  CMediaType anyVideo(&MEDIATYPE_Video);
  EXPECT_EQ(Connect(source.object, 0, renderer.object, 0, &anyVideo), S_OK);
  DisconnectAll({source.object, renderer.object});
}

TEST(Negotiation, PinsOfTheSameDirectionDoNotConnect) {
  Owned first(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  Owned second(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  EXPECT_EQ(Connect(first.object, 0, second.object, 0), VFW_E_INVALID_DIRECTION);
  const CMediaType rgb = VideoType(MEDIASUBTYPE_RGB32);
  // Both a search and a complete type end in the direction error, although the type would suit
  // either pin.
  EXPECT_EQ(Connect(first.object, 0, second.object, 0, &rgb), VFW_E_INVALID_DIRECTION);
}

TEST(Negotiation, TransformOutputWaitsForItsInputAndOffersTheConvertedType) {
  Owned source(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  Owned transform(new TestTransform);
  Owned renderer(new TestRenderer(MEDIASUBTYPE_YUY2));
  // The output type is derived from the input, so there is nothing to offer until the input is
  // connected. The same call succeeds two steps later.
  EXPECT_EQ(Connect(transform.object, 1, renderer.object, 0), VFW_E_NO_ACCEPTABLE_TYPES);
  ASSERT_EQ(Connect(source.object, 0, transform.object, 0), S_OK);
  ASSERT_EQ(Connect(transform.object, 1, renderer.object, 0), S_OK);
  CMediaType type;
  ASSERT_EQ(renderer->Input()->ConnectionMediaType(&type), S_OK);
  EXPECT_EQ(*type.Subtype(), MEDIASUBTYPE_YUY2);
  // While the output is connected, a new input type must still transform to its type.
  const CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2);
  // The output is fixed at YUY2, and the transform cannot produce that from a YUY2 input.
  EXPECT_EQ(transform->GetPin(0)->QueryAccept(&yuy2), S_FALSE);
  DisconnectAll({source.object, transform.object, renderer.object});
}

TEST(Negotiation, ConnectionsChangeOnlyWhileStopped) {
  // Far more samples than the test can use up, so the source does not run dry while it is paused.
  Owned source(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1000000));
  Owned renderer(new TestRenderer(MEDIASUBTYPE_RGB32));
  ASSERT_EQ(Connect(source.object, 0, renderer.object, 0), S_OK);
  // Pausing already counts as active; the filters need not be running.
  ASSERT_EQ(PauseAll({renderer.object, source.object}), S_OK);
  EXPECT_EQ(renderer->Input()->Disconnect(), VFW_E_NOT_STOPPED);

  // Neither side of a new connection may belong to an active filter.
  Owned idle(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  Owned paused(new TestRenderer(MEDIASUBTYPE_RGB32));
  ASSERT_EQ(paused->Pause(), S_OK);
  // The first attempt starts from the paused renderer's own pin, the second from the idle source
  // with the paused pin as its peer. Either way the active side must block the connection.
  EXPECT_EQ(paused->Input()->Connect(idle->GetPin(0), nullptr), VFW_E_NOT_STOPPED);
  EXPECT_EQ(Connect(idle.object, 0, paused.object, 0), VFW_E_NOT_STOPPED);
  EXPECT_FALSE(idle->GetPin(0)->IsConnected());

  // The filters are stopped before their pins are disconnected, for the reason tested above.
  ASSERT_EQ(StopAll({renderer.object, source.object, paused.object}), S_OK);
  DisconnectAll({source.object, renderer.object});
  // Disconnecting a pin that has no connection is not an error, but S_FALSE tells it apart from a
  // real disconnect.
  EXPECT_EQ(renderer->Input()->Disconnect(), S_FALSE);
}

TEST(Pins, IdsAndFindPin) {
  Owned source(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  Owned transform(new TestTransform);
  Owned renderer(new TestRenderer(MEDIASUBTYPE_RGB32));
  // The source numbers its pin IDs from 1, while GetPin counts from 0.
  EXPECT_EQ(IdOf(source->GetPin(0)), L"1");
  EXPECT_EQ(IdOf(transform->GetPin(0)), L"In");
  EXPECT_EQ(IdOf(transform->GetPin(1)), L"Out");
  EXPECT_EQ(IdOf(renderer->GetPin(0)), L"Input");

  // The rows that must fail show what an ID is not: a number past the last pin, text that is no
  // number, the pin's name ("XForm In") in place of its ID ("In"), and the right word in the wrong
  // case.
  const struct {
    CBaseFilter* filter;
    const wchar_t* id;
    int index;  // -1: not found
  } cases[] = {
      {source.object, L"1", 0}, {source.object, L"2", -1}, {source.object, L"x", -1},
      {transform.object, L"In", 0}, {transform.object, L"Out", 1}, {transform.object, L"XForm In", -1},
      {renderer.object, L"Input", 0}, {renderer.object, L"input", -1},
  };
  for (const auto& c : cases) {
    CComPtr<IPin> pin;
    const HRESULT hr = c.filter->FindPin(c.id, &pin);
    // The index serves two purposes: a negative value means a refusal is expected, any other is
    // the position to look up with GetPin.
    if (c.index < 0) {
      EXPECT_EQ(hr, VFW_E_NOT_FOUND);
    } else {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(pin.p, static_cast<IPin*>(c.filter->GetPin(c.index)));
    }
  }
  PIN_INFO info{};
  ASSERT_EQ(transform->GetPin(1)->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  EXPECT_EQ(std::wstring(info.achName), L"XForm Out");
  EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(transform.object));
  // QueryPinInfo hands out the filter with a reference added, which the caller has to give back.
  info.pFilter->Release();
}

TEST(Enumerators, PinEnumeratorWalksSkipsClonesAndNoticesNewPins) {
  Owned source(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  CComPtr<IEnumPins> pins;
  ASSERT_EQ(source->EnumPins(&pins), S_OK);
  IPin* got[2] = {};
  ULONG fetched = 0;
  // Asking for two pins when one exists gives S_FALSE and a count of 1, so the count tells which
  // entries are filled.
  ASSERT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  // Each pin handed out carries a reference of its own.
  got[0]->Release();
  // The count may be left out only when a single item is requested; otherwise the caller could not
  // tell how many arrived.
  EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
  ASSERT_EQ(pins->Reset(), S_OK);
  // Skipping too far reports S_FALSE without using up the pin, since the Skip(1) that follows
  // still succeeds.
  EXPECT_EQ(pins->Skip(2), S_FALSE);
  ASSERT_EQ(pins->Skip(1), S_OK);

  // A second pin: the enumerator is out of step until it starts over.
  HRESULT hr = S_OK;
  // The pointer is not kept because the new stream adds itself to the source, where it appears as
  // pin 1.
  new TestSourceStream(&hr, source.object, VideoType(MEDIASUBTYPE_YUY2), 1);
  CComPtr<IEnumPins> clone;
  // Clone and Skip refuse to work from an outdated position, whereas the Next below brings the
  // enumerator back in step by itself.
  EXPECT_EQ(pins->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  // Next starts over but hands out only the pin not seen yet... none was seen since Reset.
  ASSERT_EQ(pins->Next(2, got, &fetched), S_OK);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[1], static_cast<IPin*>(source->GetPin(1)));
  got[0]->Release();
  got[1]->Release();
  ASSERT_EQ(pins->Clone(&clone), S_OK);
  // A clone takes over the current position. Both pins have been handed out by now, so it has
  // nothing left to give.
  EXPECT_EQ(clone->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(IdOf(source->GetPin(1)), L"2");
}

TEST(Enumerators, MediaTypeEnumeratorHandsOutCopies) {
  Owned source(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  CComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(source->GetPin(0)->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* got[2] = {};
  ULONG fetched = 0;
  ASSERT_EQ(types->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  // The cast gives access to the comparison operator of CMediaType, which the plain structure
  // lacks.
  EXPECT_TRUE(*static_cast<CMediaType*>(got[0]) == VideoType(MEDIASUBTYPE_RGB32));
  // Each type handed out is a separate allocation that the caller must free, together with its
  // format block.
  DeleteMediaType(got[0]);
  EXPECT_EQ(types->Skip(1), S_FALSE);
  ASSERT_EQ(types->Reset(), S_OK);
  EXPECT_EQ(types->Skip(1), S_OK);

  // Makes the enumerator's view of the type list outdated. Unlike the pin enumerator, this one
  // does not recover inside Next: it keeps refusing until Reset is called.
  source->GetPin(0)->IncrementTypeVersion();
  EXPECT_EQ(types->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  ASSERT_EQ(types->Reset(), S_OK);
  ASSERT_EQ(types->Next(1, got, &fetched), S_OK);
  // Only the successful Next gave out a type, so there is just this one to free.
  DeleteMediaType(got[0]);
}

}  // namespace
}  // namespace strmbasetest
