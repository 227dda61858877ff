/*
 * Writes byte streams of timed records, parses them back into packets through the splitter
 * framework, and logs what arrives downstream. BuildOutputs opens the file and notes where the
 * records begin; SeekDemux and RunDemux then share that file's one read position, so they need a
 * successful BuildOutputs first. In the sink, pin calls append to one event list while a test
 * polls copies of it. One mutex guards that list and the switches that make a sample wait, stay
 * referenced or fail.
 */
#include "splitter_test_filters.h"

#include <algorithm>

#include "support/wait_until.h"
#include "winbase/hresult.h"

namespace splittertest {

namespace {

// Low byte first: 400000 (0x061A80) in 8 bytes becomes 80 1A 06 and five zeros. Negative times
// keep their two's complement bits and survive the round trip.
void PutLittleEndian(std::vector<BYTE>* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Clears ok on a short read but never sets it, so a caller can chain several reads and test the
// flag once. At most 8 bytes fit.
std::uint64_t ReadLittleEndian(CBaseSplitterFile* file, int bytes, bool* ok) {
  BYTE data[8] = {};
  if (file->ReadBytes(data, bytes) != S_OK) *ok = false;
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(data[i]) << (8 * i);
  return value;
}

CMediaType TrackType(BYTE kind) {
  CMediaType type;
  type.majortype = kind == 0 ? MEDIATYPE_Video : kind == 1 ? MEDIATYPE_Audio : MEDIATYPE_Text;
  type.subtype = kTestSubtype;
  type.formattype = FORMAT_None;
  type.SetVariableSize();
  return type;
}

constexpr int kRecordHeaderBytes = 22;

}  // namespace

// The header takes 13 bytes plus one per track, so with two tracks the first record starts at
// offset 15. The one-byte track count limits kinds to 255 entries.
std::vector<BYTE> TestStream(const std::vector<BYTE>& kinds, REFERENCE_TIME duration,
                             const std::vector<Record>& records) {
  std::vector<BYTE> out = {'T', 'S', 'P', 'L', static_cast<BYTE>(kinds.size())};
  PutLittleEndian(&out, static_cast<std::uint64_t>(duration), 8);
  out.insert(out.end(), kinds.begin(), kinds.end());
  for (const Record& record : records) {
    out.push_back(record.track);
    out.push_back(record.flags);
    PutLittleEndian(&out, static_cast<std::uint64_t>(record.start), 8);
    PutLittleEndian(&out, static_cast<std::uint64_t>(record.stop), 8);
    PutLittleEndian(&out, record.payload.size(), 4);
    out.insert(out.end(), record.payload.begin(), record.payload.end());
  }
  return out;
}

std::vector<Record> EvenRecords(int tracks, int count, std::size_t bytes, REFERENCE_TIME spacing) {
  std::vector<Record> records;
  for (int i = 0; i < count; ++i) {
    for (int track = 0; track < tracks; ++track) {
      Record record;
      record.track = static_cast<BYTE>(track);
      record.start = i * spacing;
      record.stop = (i + 1) * spacing;
      record.payload.assign(bytes, static_cast<BYTE>(i));
      records.push_back(std::move(record));
    }
  }
  return records;
}

// The splitter.

TestSplitter::TestSplitter() : CBaseSplitterFilter(L"Test Splitter", nullptr, nullptr, CLSID_TestSplitter) {}

TestSplitter::~TestSplitter() = default;

HRESULT TestSplitter::BuildOutputs(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  HRESULT hr = S_OK;
  file_ = std::make_unique<CBaseSplitterFile>(reader, &hr, 2048, false, true);
  if (FAILED(hr)) {
    file_.reset();
    return hr;
  }
  BYTE magic[5] = {};
  // magic[4] is the track count after the four signature bytes. Once ok is false, the duration
  // read can't restore it and the track loop doesn't run.
  bool ok = file_->ReadBytes(magic, 5) == S_OK && std::equal(magic, magic + 4, "TSPL");
  const auto duration = static_cast<REFERENCE_TIME>(ReadLittleEndian(file_.get(), 8, &ok));
  for (int track = 0; ok && track < magic[4]; ++track) {
    BYTE kind = 0;
    ok = file_->ReadBytes(&kind, 1) == S_OK;
    const std::wstring name = (kind == 0 ? L"Video " : kind == 1 ? L"Audio " : L"Text ") + std::to_wstring(track);
    HRESULT pinResult = S_OK;
    auto* pin = new CBaseSplitterOutputPin({TrackType(kind)}, name.c_str(), this, FilterLock(), &pinResult);
    AddTrackPin(static_cast<DWORD>(track), pin);
  }
  if (!ok) {
    // Dropping the file makes PrepareDemux answer false after a failed parse.
    file_.reset();
    return E_FAIL;
  }
  dataStart_ = file_->GetPosition();
  SetDuration(duration);
  SetStopTimes(duration);
  return S_OK;
}

bool TestSplitter::PrepareDemux() { return file_ != nullptr; }

bool TestSplitter::ReadRecord(Record* record) {
  bool ok = true;
  BYTE head[2] = {};
  ok = file_->ReadBytes(head, 2) == S_OK;
  record->track = head[0];
  record->flags = head[1];
  record->start = static_cast<REFERENCE_TIME>(ReadLittleEndian(file_.get(), 8, &ok));
  record->stop = static_cast<REFERENCE_TIME>(ReadLittleEndian(file_.get(), 8, &ok));
  const auto length = static_cast<std::size_t>(ReadLittleEndian(file_.get(), 4, &ok));
  // The length is checked against what remains before the payload is sized, so a bad length ends
  // the reading instead of causing a huge allocation.
  if (!ok || static_cast<std::int64_t>(length) > file_->GetRemaining()) return false;
  record->payload.resize(length);
  return length == 0 || file_->ReadBytes(record->payload.data(), static_cast<std::int64_t>(length)) == S_OK;
}

void TestSplitter::SeekDemux(REFERENCE_TIME start) {
  {
    std::lock_guard lock(seeksLock_);
    seeks_.push_back(start);
  }
  file_->Seek(dataStart_);
  if (start <= 0) return;  // from the beginning, records before 0 (preroll) included
  Record record;
  // The position is noted before each read because ReadRecord moves past the record that may
  // match. With records 400000 apart, a start of 500000 lands on the one at 800000; the sync flag
  // plays no part. Without a match the file stays where the scan ended.
  for (std::int64_t at = dataStart_; ReadRecord(&record); at = file_->GetPosition()) {
    if (!(record.flags & kUntimed) && record.start >= start) {
      file_->Seek(at);
      return;
    }
  }
}

bool TestSplitter::RunDemux() {
  Record record;
  // The request check comes before each read, so a pending command ends the run without consuming
  // another record.
  while (!CheckRequest(nullptr) && ReadRecord(&record)) {
    auto packet = std::make_unique<Packet>();
    packet->track = record.track;
    packet->syncPoint = (record.flags & kSync) != 0;
    packet->appendable = (record.flags & kAppendable) != 0;
    if (!(record.flags & kUntimed)) {
      packet->start = record.start;
      packet->stop = record.stop;
    }
    packet->data = std::move(record.payload);
    if (beforeDeliver_) beforeDeliver_(*packet);
    if (FAILED(DeliverTrackPacket(std::move(packet)))) return true;
  }
  return true;
}

std::vector<REFERENCE_TIME> TestSplitter::Seeks() {
  std::lock_guard lock(seeksLock_);
  return seeks_;
}

// The sink.

class RecordingSink::Pin : public CBaseInputPin {
 public:
  Pin(RecordingSink* sink, HRESULT* result)
      : CBaseInputPin(L"RecordingSink pin", sink, &sink->filterLock_, result, L"In"), sink_(sink) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT Receive(IMediaSample* sample) override {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    return sink_->OnReceive(sample);
  }
  HRESULT EndOfStream() override {
    SinkEvent event;
    event.kind = SinkEvent::kEndOfStream;
    sink_->Add(event);
    return S_OK;
  }
  HRESULT BeginFlush() override {
    // The base call comes first so that the pin already refuses samples when Unwind wakes a
    // waiting Receive; otherwise a new sample could start waiting right after the wake.
    CBaseInputPin::BeginFlush();
    SinkEvent event;
    event.kind = SinkEvent::kBeginFlush;
    sink_->Add(event);
    sink_->Unwind();
    return S_OK;
  }
  HRESULT EndFlush() override {
    SinkEvent event;
    event.kind = SinkEvent::kEndFlush;
    sink_->Add(event);
    return CBaseInputPin::EndFlush();
  }
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
    SinkEvent event;
    event.kind = SinkEvent::kSegment;
    event.start = start;
    event.stop = stop;
    event.rate = rate;
    sink_->Add(event);
    return CBaseInputPin::NewSegment(start, stop, rate);
  }
  HRESULT Inactive() override {
    // Unwinding first frees a blocked Receive and gives back held samples before the base class
    // stops the pin.
    sink_->Unwind();
    return CBaseInputPin::Inactive();
  }

 private:
  RecordingSink* const sink_;
};

RecordingSink::RecordingSink(REFCLSID clsid) : CBaseFilter(L"Recording Sink", nullptr, &filterLock_, clsid) {
  HRESULT hr = S_OK;
  pin_ = std::make_unique<Pin>(this, &hr);
}

RecordingSink::~RecordingSink() { ReleaseHeld(); }

CBasePin* RecordingSink::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }
IPin* RecordingSink::Input() { return pin_.get(); }

void RecordingSink::Add(SinkEvent event) {
  std::lock_guard lock(lock_);
  events_.push_back(std::move(event));
  changed_.notify_all();
}

HRESULT RecordingSink::OnReceive(IMediaSample* sample) {
  std::unique_lock lock(lock_);
  // Samples that fail or are unwound count too. With failFrom_ at 3, three samples pass and the
  // fourth is refused without waiting or being recorded.
  if (received_++ >= failFrom_) return failure_;
  // A count needs no reset, unlike a flag: entering at 2, the wait ends when Unwind makes it 3,
  // and the sample is dropped with S_FALSE even if block_ was cleared too.
  const std::uint64_t unwinds = unwinds_;
  waiting_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !block_ || unwinds_ != unwinds; });
  waiting_ = false;
  if (unwinds_ != unwinds) return S_FALSE;
  SinkEvent event;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT timeResult = sample->GetTime(&start, &stop);
  event.timed = SUCCEEDED(timeResult);
  event.start = start;
  event.stop = stop;
  event.discontinuity = sample->IsDiscontinuity() == S_OK;
  event.sync = sample->IsSyncPoint() == S_OK;
  event.preroll = sample->IsPreroll() == S_OK;
  AM_MEDIA_TYPE* type = nullptr;
  if (sample->GetMediaType(&type) == S_OK && type) {
    event.typeChanged = true;
    DeleteMediaType(type);
  }
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  event.bytes.assign(data, data + sample->GetActualDataLength());
  events_.push_back(std::move(event));
  if (hold_) {
    // This reference keeps the buffer out of the allocator, so the upstream filter can run out of
    // buffers; Unwind or ReleaseHeld drops it.
    sample->AddRef();
    held_.push_back(sample);
  }
  changed_.notify_all();
  return S_OK;
}

// block_ stays as it was, so a sample arriving later waits again. Held samples are swapped out
// under the lock but released after it, since a release can run allocator code and wake a thread
// waiting for a buffer.
void RecordingSink::Unwind() {
  std::vector<IMediaSample*> held;
  {
    std::lock_guard lock(lock_);
    ++unwinds_;
    held.swap(held_);
    changed_.notify_all();
  }
  for (IMediaSample* sample : held) sample->Release();
}

std::vector<SinkEvent> RecordingSink::Events() {
  std::lock_guard lock(lock_);
  return events_;
}

std::vector<SinkEvent> RecordingSink::Samples() {
  std::vector<SinkEvent> samples;
  for (SinkEvent& event : Events()) {
    if (event.kind == SinkEvent::kSample) samples.push_back(std::move(event));
  }
  return samples;
}

// The predicate gets a copy and runs without lock_ held, so it may call the sink's own methods.
bool RecordingSink::WaitForEvents(const std::function<bool(const std::vector<SinkEvent>&)>& done) {
  return orvatest::WaitUntil([&] { return done(Events()); });
}

bool RecordingSink::WaitForEndOfStream() {
  return WaitForEvents([](const std::vector<SinkEvent>& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const SinkEvent& e) { return e.kind == SinkEvent::kEndOfStream; });
  });
}

bool RecordingSink::WaitForSamples(std::size_t count) {
  return orvatest::WaitUntil([&] { return Samples().size() >= count; });
}

// received_ is untouched, so clearing doesn't shift the FailFrom threshold.
void RecordingSink::ClearEvents() {
  std::lock_guard lock(lock_);
  events_.clear();
}

void RecordingSink::Block(bool block) {
  std::lock_guard lock(lock_);
  block_ = block;
  changed_.notify_all();
}

// Turning this off keeps what is already held; ReleaseHeld gives it back.
void RecordingSink::HoldSamples(bool hold) {
  std::lock_guard lock(lock_);
  hold_ = hold;
}

void RecordingSink::ReleaseHeld() {
  std::vector<IMediaSample*> held;
  {
    std::lock_guard lock(lock_);
    held.swap(held_);
  }
  for (IMediaSample* sample : held) sample->Release();
}

// The count runs from the sink's creation, not from this call: after five samples, a count of 2
// fails the next one. A Receive already waiting has passed the check and isn't affected.
void RecordingSink::FailFrom(std::size_t count, HRESULT error) {
  std::lock_guard lock(lock_);
  failFrom_ = count;
  failure_ = error;
}

// OnReceive sets waiting_ for each sample it doesn't refuse, but that shows here only if its wait
// gives up the lock; a sample that needn't wait clears it before unlocking.
bool RecordingSink::IsBlockedInReceive() {
  std::lock_guard lock(lock_);
  return waiting_;
}

}  // namespace splittertest
