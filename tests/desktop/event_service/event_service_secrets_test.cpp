// The password and the publish parameters reach no log, registry value or
// file, whatever road the client takes (DebugXml and the most verbose log on).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/log_capture.h"
#include "common/registry_settings.h"
#include "desktop/event_service/event_service_client.h"
#include "desktop/event_service/event_service_settings.h"
#include "event_service_fixture.h"
#include "support/temp_dir.h"
#include "ui/headless.h"
#include "winbase/text.h"

namespace eventservicetest {
namespace {

// Every file under the folder whose bytes hold one of the texts.
std::vector<std::string> FilesHolding(const std::filesystem::path& folder, const std::vector<std::string>& texts) {
  // One entry for each pair of file and text, so a file with two of the texts is listed twice. An
  // empty list means that nothing was found.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = orvatest::ReadFileText(entry.path());
    for (const std::string& text : texts) {
      if (bytes.find(text) != std::string::npos) found.push_back(entry.path().string() + " holds " + text);
    }
  }
  return found;
}

TEST(EventServiceSecretsTest, NoLogRegistryOrFileHoldsThem) {
  orvatest::TempDir home("orva-home");
  // getenv may return null, and its pointer need not stay valid after setenv, so the value is
  // copied before HOME changes.
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  // Set before the client exists, so that whatever it writes under HOME lands in the folder
  // searched at the end.
  setenv("HOME", home.path().c_str(), 1);
  ui::HeadlessFrontEnd::Instance().ClearScript();
  {
    commontest::LogCapture log(9);
    EventServiceFixture service;
    ASSERT_NE(service.Port(), 0);
    // The settings go through the registry and not straight into the struct, so that the registry
    // files searched below are written by the same run.
    setRegistryString(tavoran::kProgramSettingsKey, L"EventServiceHost", service.Host().c_str());
    setRegistryString(tavoran::kProgramSettingsKey, L"EventServiceCaFile",
                      winbase::ToWide(EventServiceFixture::CaFile()).c_str());
    setRegistryDword(tavoran::kProgramSettingsKey, L"DebugXml", 1);
    const tavoran::EventServiceSettings settings = tavoran::ReadEventServiceSettings();
    EXPECT_EQ(settings.host, service.Host());
    EXPECT_TRUE(settings.debugXml);

    TestDialog dialog;
    dialog.account.castId = kCastId;
    dialog.account.password = winbase::ToWide(kPassword);
    tavoran::EventServiceClient client(dialog, settings);
    std::wstring answer;
    // The steps use both secrets: the password goes into the request, and the publish parameters
    // come back in the answer that ShowDebugXml and ParseAccountInfo get. ASSERT stops at the
    // first failed step, since a search after a road not taken would prove nothing.
    ASSERT_EQ(SendMethod(client, L"account.info", answer), S_OK);
    client.ShowDebugXml(answer);
    ASSERT_EQ(client.ParseAccountInfo(answer, dialog.account), S_OK);
    tavoran::NewEventSettings event;
    event.title = L"Show";
    event.eventTypeName = L"Concert";
    std::wstring url;
    ASSERT_EQ(client.BuildLiveAddUrl(event, url), S_OK);
    ASSERT_EQ(client.SendServiceRequest(url, answer), S_OK);
    ASSERT_EQ(client.QueryLiveEvent(), 0);
    client.ComposeDestinationUrl(dialog.account.castId, dialog.account.password);
    ASSERT_EQ(client.ArchiveEvent(), S_OK);

    // The password is searched for raw and escaped. In the escaped form & is %26, = is %3D, % is
    // %25, the blank is %20 and ; is %3B, so "c%20 d" becomes "c%2520%20d".
    const std::vector<std::string> secrets = {kPassword, "a%26b%3Dc%2520%20d%3B", kPublishParameters};
    // An empty log would pass each search below without proving anything.
    EXPECT_FALSE(log.Text().empty());
    for (const std::string& secret : secrets) EXPECT_EQ(log.Text().find(secret), std::string::npos) << secret;
    for (const auto& record : ui::HeadlessFrontEnd::Instance().Records()) {
      EXPECT_EQ(winbase::ToNarrow(record.text).find(kPublishParameters), std::string::npos);
    }
    // Compared with an empty list, and not just tested for emptiness, so that a failure prints the
    // files and texts. ORVA_REGISTRY_DIR must be set, because a path cannot be made from a null
    // pointer.
    EXPECT_EQ(FilesHolding(std::getenv("ORVA_REGISTRY_DIR"), secrets), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(home.path(), secrets), std::vector<std::string>{});
  }
  ui::HeadlessFrontEnd::Instance().ClearScript();
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace eventservicetest
