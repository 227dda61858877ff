// Test entry point: every test process gets its own registry folder, so no test
// reads or changes the user's settings or another test's.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  orvatest::TempDir registry("orva-registry");
  setenv("ORVA_REGISTRY_DIR", registry.path().c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
