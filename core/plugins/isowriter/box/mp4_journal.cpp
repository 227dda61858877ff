/*
 * Keeps a line-based record of a recording and turns it back into a finished media file. While
 * recording, Open writes the settings, and Sample queues lines in memory that Flush hands to the
 * system, the media file's own bytes first. A track's description goes out ahead of the first
 * sample that depends on it. After a crash, ReadJournal parses the lines up to the first damaged
 * one, and MP4Journal_Rebuild replays them into a fresh MP4Writer, which writes the movie box.
 * Writing and reading share one field list, VisitFields, so both sides agree on the names.
 */
#include "core/plugins/isowriter/box/mp4_journal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/debuglog.h"
#include "common/recording_journals.h"
#include "core/plugins/isowriter/box/mp4_write_sample.h"
#include "core/plugins/isowriter/file/hugefile.h"

namespace {

// ReadJournal compares the whole first line with this text, so a journal with any other first line
// is refused.
constexpr char kMagic[] = "orva-mp4-journal 1";
constexpr uint64_t kFlushEveryMs = 1000;

// The steady clock does not jump when the system time is changed; only differences between two
// readings mean anything.
uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Empty input becomes "-", which is never valid hex, so the value after "=" is never blank and
// FromHex can tell it apart.
std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) text += {kDigits[bytes[i] >> 4], kDigits[bytes[i] & 0xF]};
  return text.empty() ? "-" : text;
}
std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }
std::string Hex(const std::string& text) { return Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

bool FromHex(const std::string& text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// std::getline yields no empty part after a final separator: "a,b," gives two parts, and empty
// text gives none. ReadJournal relies on this when it drops a line that was cut short.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Turns every field of a track description into text (Write) or back (Read).
struct FieldWriter {
  std::string out;
  // Takes the numeric fields; the cast gives them one signed decimal form. Strings and vectors go
  // to the exact overloads below.
  template <class Number>
  void operator()(const char* name, const Number& value) {
    out += std::string(" ") + name + "=" + std::to_string(static_cast<int64_t>(value));
  }
  void operator()(const char* name, const std::string& value) { out += std::string(" ") + name + "=" + Hex(value); }
  void operator()(const char* name, const std::vector<uint8_t>& value) {
    out += std::string(" ") + name + "=" + Hex(value);
  }
  // Sets are joined by commas, which occur neither in hex nor in "-", so Split can separate them
  // again.
  void operator()(const char* name, const std::vector<std::vector<uint8_t>>& value) {
    std::string list;
    for (const auto& set : value) list += (list.empty() ? "" : ",") + Hex(set);
    out += std::string(" ") + name + "=" + (list.empty() ? "-" : list);
  }
  void operator()(const char* name, const std::vector<std::pair<std::string, std::string>>& value) {
    std::string list;
    for (const auto& [language, text] : value) list += (list.empty() ? "" : ",") + Hex(language) + ":" + Hex(text);
    out += std::string(" ") + name + "=" + (list.empty() ? "-" : list);
  }
};

// ReadJournal fills `values` from one track line, then VisitFields pulls each field out by name.
// `ok` only ever goes from true to false, so one check after the visit covers all fields. Names in
// the line that no field asks for are ignored.
struct FieldReader {
  std::map<std::string, std::string> values;
  bool ok = true;
  // A missing name clears `ok` and returns null, and a number field then keeps its old value.
  const std::string* Find(const char* name) {
    const auto found = values.find(name);
    if (found == values.end()) ok = false;
    return found == values.end() ? nullptr : &found->second;
  }
  template <class Number>
  void operator()(const char* name, Number& value) {
    if (const std::string* text = Find(name)) value = static_cast<Number>(std::strtoll(text->c_str(), nullptr, 10));
  }
  void operator()(const char* name, std::string& value) {
    std::vector<uint8_t> bytes;
    if (const std::string* text = Find(name)) ok = ok && FromHex(*text, &bytes);
    value.assign(bytes.begin(), bytes.end());
  }
  void operator()(const char* name, std::vector<uint8_t>& value) {
    if (const std::string* text = Find(name)) ok = ok && FromHex(*text, &value);
  }
  void operator()(const char* name, std::vector<std::vector<uint8_t>>& value) {
    const std::string* text = Find(name);
    value.clear();
    if (!text || *text == "-") return;
    for (const std::string& part : Split(*text, ',')) {
      value.emplace_back();
      ok = ok && FromHex(part, &value.back());
    }
  }
  void operator()(const char* name, std::vector<std::pair<std::string, std::string>>& value) {
    const std::string* text = Find(name);
    value.clear();
    if (!text || *text == "-") return;
    for (const std::string& part : Split(*text, ',')) {
      // Each entry must be exactly language:text. A bad entry is still appended, but `ok` is then
      // false and the caller drops the whole description.
      const std::vector<std::string> pair = Split(part, ':');
      std::vector<uint8_t> language, description;
      ok = ok && pair.size() == 2 && FromHex(pair[0], &language) && FromHex(pair[1], &description);
      value.emplace_back(std::string(language.begin(), language.end()),
                         std::string(description.begin(), description.end()));
    }
  }
};

// The template lets the same list run over a const description for writing and a mutable one for
// reading. A field not listed here is lost in a rebuild, and a name listed here but absent from a
// track line makes FieldReader fail, which ends reading at that line.
template <class Description, class Visitor>
void VisitFields(Description& d, Visitor& visit) {
  visit("kind", d.kind), visit("fourcc", d.fourcc), visit("id", d.id), visit("language", d.language);
  visit("description", d.description), visit("languages", d.extraLanguages);
  visit("rate", d.sampleRate), visit("channels", d.channels), visit("blockAlign", d.blockAlign);
  visit("bits", d.bitsPerSample), visit("samplesPerPacket", d.samplesPerPacket);
  visit("width", d.width), visit("height", d.height), visit("rateNum", d.frameRateNum);
  visit("rateBase", d.frameRateBase), visit("interlaced", d.interlaced);
  visit("tcWidth", d.tcWidth), visit("tcHeight", d.tcHeight), visit("tcScale", d.tcTimescale);
  visit("tcFrame", d.tcFrameDuration), visit("bitrate", d.bitrate), visit("packetized", d.packetized);
  visit("profile", d.avcProfile), visit("compatibility", d.avcCompatibility), visit("level", d.avcLevel);
  visit("sps", d.sps), visit("pps", d.pps), visit("spsMore", d.extraSps), visit("ppsMore", d.extraPps);
  visit("extra", d.extra);
}

// What of a description can change while samples come: the parameter sets
// and codec data the sample path moves into it.
std::array<size_t, 5> ConfigurationShape(const MP4TrackDescription& d) {
  return {d.sps.size(), d.pps.size(), d.extraSps.size(), d.extraPps.size(), d.extra.size()};
}

// A track's number in the journal is its place in writer.tracks. A track the writer does not own
// gives -1, and Sample then records nothing.
int TrackIndex(const MP4Writer& writer, const MP4Track& track) {
  const auto found = std::find(writer.tracks.begin(), writer.tracks.end(), &track);
  return found == writer.tracks.end() ? -1 : static_cast<int>(found - writer.tracks.begin());
}

}  // namespace

std::string MP4Journal_PathFor(const std::string& mediaPath) { return mediaPath + ".journal"; }

// A journal still open is flushed and closed first. An existing file at `path` is emptied by "wb".
bool MP4Journal::Open(const std::string& path, const MP4Writer& writer, bool resync) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    orvaDbgLogA(ERROR, 0, "MP4Journal: Error: the recovery journal \"%s\" cannot be created (%s)", path.c_str(),
                std::strerror(errno));
    return false;
  }
  path_ = path;
  writeFailed_ = false;
  written_.clear();
  char line[512];
  // Order and count must match the sscanf in ReadJournal, which demands all ten values. %.17g lets
  // the double frame duration come back bit for bit.
  std::snprintf(line, sizeof line, "writer %u %" PRIu64 " %u %u %u %u %u %.17g %u %d", writer.muxMode, writer.mdatPos,
                writer.writeTimecodeTrack, writer.timecodeOverride, writer.firstTimecode, writer.timecodeRate,
                writer.timecodeDropFrame, writer.frameDuration, writer.broadcastAudioMode, resync ? 1 : 0);
  Put(kMagic);
  Put(line);
  // Sent at once, so that even a crash before the first sample leaves a journal with both of its
  // opening lines.
  Flush();
  RememberRecordingJournal(path_);
  return true;
}

void MP4Journal::Sample(const MP4Writer& writer, const MP4Track& track, const MP4JournalSample& sample) {
  if (!file_) return;
  const int index = TrackIndex(writer, track);
  if (index < 0) return;
  // New slots hold an empty optional, which differs from every shape, so a track's first sample
  // always writes its description.
  if (written_.size() <= static_cast<size_t>(index)) written_.resize(static_cast<size_t>(index) + 1);
  bool flush = false;
  if (written_[index] != ConfigurationShape(track.desc)) {
    FieldWriter fields;
    VisitFields(track.desc, fields);
    // The track line must come before the sample line, because ReadJournal stops at a sample whose
    // track it has not seen.
    Put("track " + std::to_string(index) + fields.out);
    written_[index] = ConfigurationShape(track.desc);
    flush = true;
  }
  // One line per sample, formatted without printf's parsing (a recording writes thousands a minute).
  // Room for every field at its longest: "sample" and nine values of at most 20 characters, each
  // after a space.
  char line[6 + 9 * 21 + 1] = "sample";
  // Starts on the terminator of "sample", which the first space overwrites. std::to_chars adds no
  // terminator, so the text is bounded by `end` alone.
  char* end = line + 6;
  auto field = [&](auto value) {
    if (end >= line + sizeof line - 1) return;
    *end++ = ' ';
    end = std::to_chars(end, line + sizeof line, value).ptr;
  };
  // The eight values follow the order of the sscanf in ReadJournal; change both together.
  field(index);
  field(sample.pos);
  field(sample.size);
  field(sample.pts);
  field(sample.dts);
  field(sample.length);
  field(sample.flags);
  field(sample.temporalReference);
  pending_.append(line, end);
  pending_ += '\n';
  // No timer runs here: the age is checked only when a sample arrives. After a flush at 5000 ms, a
  // sample at 5400 stays in memory and one at 6000 sends both.
  if (flush || NowMs() - lastFlushMs_ >= kFlushEveryMs) {
    // The media file's buffered bytes first: a line that reaches the system
    // lists only bytes that reached it before.
    if (writer.file != nullptr && writer.file->IsOpen()) writer.file->Flush();
    Flush();
  }
}

void MP4Journal::Put(const std::string& line) {
  pending_ += line;
  pending_ += '\n';
}

// The time is taken even if nothing is pending, so the next interval starts from this call.
void MP4Journal::Flush() {
  lastFlushMs_ = NowMs();
  if (pending_.empty() || !file_) return;
  const bool written =
      std::fwrite(pending_.data(), 1, pending_.size(), file_) == pending_.size() && std::fflush(file_) == 0;
  // Cleared after a failed write as well, so pending text cannot pile up on a full disk. The
  // failure is logged once per Open.
  pending_.clear();
  if (!written && !writeFailed_) {
    orvaDbgLogA(ERROR, 0, "MP4Journal: Error: writing the recovery journal \"%s\" failed (%s)", path_.c_str(),
                std::strerror(errno));
  }
  writeFailed_ = writeFailed_ || !written;
}

// Harmless when nothing is open, so Open and the destructor may call it freely. It does not call
// ForgetRecordingJournal: the journal on disk can still be used for a rebuild.
void MP4Journal::Close() {
  if (!file_) return;
  Flush();
  std::fclose(file_);
  file_ = nullptr;
}

// Pending lines are dropped, not written, since the file is about to go. Call it while the journal
// is open: after Close it returns without deleting anything.
void MP4Journal::Remove() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  pending_.clear();
  std::remove(path_.c_str());
  ForgetRecordingJournal(path_);
}

namespace {

struct JournalContents {
  MP4Writer settings;  // mode, positions and timecode settings only
  bool resync = false;
  // The map's ascending order is also the order in which MP4Journal_Rebuild adds the tracks.
  std::map<int, MP4TrackDescription> tracks;  // by index, the latest description
  std::vector<std::pair<int, MP4JournalSample>> samples;
};

// Reads every whole line; a line the crash cut short ends the journal.
bool ReadJournal(const std::string& path, JournalContents* contents, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "the journal cannot be opened";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines = Split(text, '\n');
  // "a\nb" loses "b", while "a\nb\n" keeps both lines. Text that is not empty and lacks the final
  // newline has at least one part, so pop_back has something to remove.
  if (!text.empty() && text.back() != '\n') lines.pop_back();  // cut short
  if (lines.size() < 2 || lines[0] != kMagic) {
    *error = "not a recording journal";
    return false;
  }
  MP4Writer& w = contents->settings;
  int resync = 0;
  if (std::sscanf(lines[1].c_str(), "writer %u %" SCNu64 " %u %u %u %u %u %lf %u %d", &w.muxMode, &w.mdatPos,
                  &w.writeTimecodeTrack, &w.timecodeOverride, &w.firstTimecode, &w.timecodeRate, &w.timecodeDropFrame,
                  &w.frameDuration, &w.broadcastAudioMode, &resync) != 10) {
    *error = "the journal's writer line cannot be read";
    return false;
  }
  contents->resync = resync != 0;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    int index = -1;
    if (line.rfind("track ", 0) == 0) {
      std::vector<std::string> tokens = Split(line, ' ');
      FieldReader fields;
      // Tokens 0 and 1 are "track" and the index; the fields start at 2.
      for (size_t t = 2; t < tokens.size(); ++t) {
        const size_t equals = tokens[t].find('=');
        if (equals != std::string::npos) fields.values[tokens[t].substr(0, equals)] = tokens[t].substr(equals + 1);
      }
      MP4TrackDescription desc;
      VisitFields(desc, fields);
      // Ends the reading, but what came before stays in `contents` and the result is still true.
      // The size test has to come before tokens[1] is used.
      if (tokens.size() < 2 || !fields.ok || (index = std::atoi(tokens[1].c_str())) < 0) break;
      // A later line for the same track replaces the earlier one, so the rebuild uses the last
      // configuration for all of the track's samples.
      contents->tracks[index] = desc;
      continue;
    }
    MP4JournalSample s;
    if (std::sscanf(line.c_str(), "sample %d %" SCNu64 " %u %" SCNd64 " %" SCNd64 " %" SCNd64 " %u %d", &index, &s.pos,
                    &s.size, &s.pts, &s.dts, &s.length, &s.flags, &s.temporalReference) != 8 ||
        contents->tracks.count(index) == 0) {
      break;  // damaged from here on
    }
    contents->samples.emplace_back(index, s);
  }
  return true;
}

}  // namespace

// Replays the journal into a writer on the stack: settings, then tracks, then samples, then the
// movie box. The order matters, as a sample needs its track and the box needs the filled tables.
// Finish is called without fast start, so the media data stays where the journal says it is, and
// without freeing the writer, which is a local.
bool MP4Journal_Rebuild(const std::string& journalPath, const std::string& mediaPath, MP4RecoveryReport* report,
                        std::string* error) {
  JournalContents contents;
  if (!ReadJournal(journalPath, &contents, error)) return false;
  std::error_code sizeError;
  const uint64_t fileSize = std::filesystem::file_size(mediaPath, sizeError);
  hugefile file;
  if (sizeError || !file.Open(mediaPath.c_str(), hugefile::kUpdate)) {
    *error = "the media file cannot be opened for writing";
    return false;
  }
  MP4Writer writer;
  writer.file = &file;
  // Has to run before the timecode settings are copied: it sets isBroadcast, which the next lines
  // read, and clears writeTimecodeTrack for other modes.
  MP4Writer_SetMuxMode(&writer, contents.settings.muxMode);
  writer.mdatPos = contents.settings.mdatPos;
  writer.writeTimecodeTrack = writer.isBroadcast ? contents.settings.writeTimecodeTrack : 0;
  writer.timecodeOverride = contents.settings.timecodeOverride;
  writer.firstTimecode = contents.settings.firstTimecode;
  writer.timecodeRate = contents.settings.timecodeRate;
  writer.timecodeDropFrame = contents.settings.timecodeDropFrame;
  writer.frameDuration = contents.settings.frameDuration;
  writer.broadcastAudioMode = contents.settings.broadcastAudioMode;
  std::map<int, MP4Track*> tracks;
  // `desc` refers into `contents`, which lives until this function returns, and a std::map keeps
  // the address of tracks[index] valid while more entries are added.
  for (auto& [index, desc] : contents.tracks) {
    if (MP4Writer_AddTrack(&writer, &desc, &tracks[index]) != S_OK) {
      *error = "track " + std::to_string(index) + " of the journal is refused by the box writer";
      MP4Writer_Reset(&writer);
      return false;
    }
  }
  MP4RecoveryReport result;
  writer.pos = writer.mdatPos + 16;  // behind the media data header
  for (const auto& [index, sample] : contents.samples) {
    // The whole sample must lie inside the file: with 5000 bytes, one of 500 bytes at 4500 is kept
    // and one at 4600 is lost. A position before writer.pos, such as one inside the media data
    // header, is counted as lost too.
    if (sample.pos + sample.size > fileSize || sample.pos < writer.pos) {
      ++result.samplesLost;
      continue;
    }
    if (MP4Writer_ReplaySample(&writer, tracks[index], sample) != S_OK) {
      *error = "the sample table cannot grow";
      MP4Writer_Reset(&writer);
      return false;
    }
    ++result.samples;
  }
  // Checked before Resume and Finish, so a journal without a usable sample does not lead to an
  // empty movie box.
  if (result.samples == 0) {
    *error = "the journal lists no sample the media file holds";
    MP4Writer_Reset(&writer);
    return false;
  }
  result.tracks = tracks.size();
  // Durations must be read before MP4Writer_Finish, which converts them while building the box and
  // then deletes the tracks.
  for (const MP4Track* track : writer.tracks) {
    result.seconds = std::max(result.seconds, double(track->duration) / kMicroseconds);
  }
  // Whatever follows the last whole sample (one the crash cut) goes.
  if (!file.Resume(writer.pos) || MP4Writer_Finish(&writer, false, false, contents.resync) != S_OK) {
    *error = "the movie box cannot be written";
    return false;
  }
  // Closing can still fail after Finish has succeeded, so success is reported only after this
  // check, and `report` is left untouched on every failure.
  if (!file.Close()) {
    *error = "the media file cannot be closed";
    return false;
  }
  *report = result;
  return true;
}
