// isorecover JOURNAL [MEDIA_FILE]: finishes a recording whose process died
// before the movie box was written, from the recovery journal the MP4
// writer kept beside it ("NAME.journal" for NAME, which is the default media
// file). The samples the file holds whole are kept; the journal is removed
// once the file is finished.
#include <cstdio>
#include <string>

#include "common/recording_journals.h"
#include "core/plugins/isowriter/box/mp4_journal.h"

namespace {

constexpr char kSuffix[] = ".journal";

std::string MediaFileOf(const std::string& journal) {
  const std::string suffix = kSuffix;
  if (journal.size() <= suffix.size() || journal.compare(journal.size() - suffix.size(), suffix.size(), suffix) != 0)
    return "";
  return journal.substr(0, journal.size() - suffix.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: isorecover JOURNAL [MEDIA_FILE]\n");
    return 2;
  }
  const std::string journal = argv[1];
  const std::string media = argc == 3 ? argv[2] : MediaFileOf(journal);
  if (media.empty()) {
    std::fprintf(stderr, "isorecover: %s does not end in %s: name the media file too\n", journal.c_str(), kSuffix);
    return 2;
  }
  MP4RecoveryReport report;
  std::string error;
  if (!MP4Journal_Rebuild(journal, media, &report, &error)) {
    std::fprintf(stderr, "isorecover: %s: %s\n", media.c_str(), error.c_str());
    return 1;
  }
  std::remove(journal.c_str());
  ForgetRecordingJournal(journal);
  std::printf("isorecover: %s rebuilt: %zu samples of %zu tracks, %.3f s", media.c_str(), report.samples, report.tracks,
              report.seconds);
  if (report.samplesLost > 0) std::printf(" (%zu samples past the file's end left out)", report.samplesLost);
  std::printf("\n");
  return 0;
}
