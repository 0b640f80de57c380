// Shared main of every test program: runs a child scenario when asked to,
// otherwise the GoogleTest cases.
#include <gtest/gtest.h>

#include "platform/testing/child_process.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  if (platform::testing::RunChildIfRequested(argc, argv, exit_code)) return exit_code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
