// The desktop dialog tests that talk to the loopback event service: for each
// test the program's settings name the service's host and the tests' CA.
#pragma once

#include "common/registry_settings.h"
#include "desktop/event_service/event_service_settings.h"
#include "desktop_fixture.h"
#include "event_service_fixture.h"
#include "winbase/text.h"

namespace desktoptest {

class DesktopServiceTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_NE(service_.Port(), 0) << "the event service did not start";
    setRegistryString(tavoran::kProgramSettingsKey, L"EventServiceHost", service_.Host().c_str());
    setRegistryString(tavoran::kProgramSettingsKey, L"EventServiceCaFile",
                      winbase::ToWide(eventservicetest::EventServiceFixture::CaFile()).c_str());
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, tavoran::kProgramSettingsKey);
    DesktopTest::TearDown();
  }

  eventservicetest::EventServiceFixture service_;
};

}  // namespace desktoptest
