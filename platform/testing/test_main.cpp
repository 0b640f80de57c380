// Shared main of every test program: runs a child scenario when asked to,
// otherwise the GoogleTest cases, with the per-user folders out of reach; a
// test that wrote into them fails the program.
#include <gtest/gtest.h>

#include "platform/testing/child_process.h"
#include "platform/testing/per_user_guard.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  // Children inherit the guarded folders from their test program.
  if (platform::testing::RunChildIfRequested(argc, argv, exit_code)) return exit_code;
  ::testing::InitGoogleTest(&argc, argv);
  auto& guard = platform::testing::GuardPerUserFolders();
  int result = RUN_ALL_TESTS();
  return guard.clean() ? result : 1;
}
