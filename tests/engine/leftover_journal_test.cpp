// A recording that a crash left unfinished: its recovery journal is still
// listed, and the engine's next start tells the user how to rebuild it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/log_capture.h"
#include "common/recording_journals.h"
#include "engine/pipeline/graph_builder.h"
#include "support/temp_dir.h"

namespace {

TEST(LeftoverJournalTest, TheNextStartLogsEveryJournalThatIsLeft) {
  orvatest::TempDir dir("journals");
  const std::string left = (dir / "show.mp4.journal").string();
  const std::string gone = (dir / "done.mp4.journal").string();
  std::ofstream(left) << "orva-mp4-journal 1\n";
  RememberRecordingJournal(left);
  RememberRecordingJournal(gone);  // its recording was rebuilt meanwhile
  {
    commontest::LogCapture log(1);
    auto engine = engine::CGraphBuilder::Create();
    const std::string text = log.Text();
    EXPECT_NE(text.find("A recording was not finished: its journal \"" + left + "\" is left; isorecover \"" + left +
                        "\" rebuilds the file"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(gone), std::string::npos) << text;
  }
  EXPECT_EQ(LeftoverRecordingJournals(), std::vector<std::string>{left});
  std::filesystem::remove(left);
  EXPECT_TRUE(LeftoverRecordingJournals().empty());
}

}  // namespace
