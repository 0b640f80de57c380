// Named objects with descriptors under processes killed at random points:
// nothing leaks and nobody is granted what the DACL refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/access_tokens.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/security/security_descriptors.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// As LocalSystem: holds an event of default security until killed.
INKHOST_CHILD_MAIN(reliability_guard) {
  setenv(platform::kAccountVariable, "system", 1);
  HANDLE guarded = CreateEventA(nullptr, TRUE, FALSE, "guarded");
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "reliability-ready");
  if (!guarded || !ready) return 2;
  SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}

// As the (non-administrator) machine user: creates and closes events of its
// own with and without a DACL, and tries the guarded one, until killed.
INKHOST_CHILD_MAIN(reliability_churn) {
  std::mt19937 random(static_cast<unsigned>(std::stoul(args.at(0))));
  SECURITY_DESCRIPTOR open_descriptor;
  InitializeSecurityDescriptor(&open_descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&open_descriptor, TRUE, nullptr, FALSE);
  for (;;) {
    std::string name = "churn-" + args.at(0) + "-" + std::to_string(random() % 8);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, random() % 2 ? &open_descriptor : nullptr, FALSE};
    HANDLE own = CreateEventA(&attributes, TRUE, FALSE, name.c_str());
    if (!own) return 3;
    HANDLE again = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
    if (!again) return 4;
    CloseHandle(again);
    CloseHandle(own);
    HANDLE guarded = OpenEventA(EVENT_ALL_ACCESS, FALSE, "guarded");
    if (guarded) return 9;  // a grant the DACL refuses
    if (GetLastError() != ERROR_ACCESS_DENIED) return 10;
  }
}

TEST(SecurityReliability, KilledOpenersLeakNothingAndGetNoWrongGrant) {
  ScopedMachineRoot root;
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "reliability-ready");
  ChildProcess guard("reliability_guard");
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  ASSERT_TRUE(platform::SetMachineUserAdministrator(false));

  std::mt19937 random(12345);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::unique_ptr<ChildProcess>> churners;
    for (int i = 0; i < 8; ++i)
      churners.push_back(std::make_unique<ChildProcess>("reliability_churn", std::vector<std::string>{std::to_string(round * 8 + i)}));
    for (auto& churner : churners) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10 + random() % 60));
      int code = 0;
      ASSERT_FALSE(churner->WaitFor(0, code)) << "a churner ended by itself with " << code;
      churner->Kill();
      EXPECT_EQ(churner->Wait(), 128 + 9);
    }
  }
  // Every object of the killed processes went with them.
  for (int child = 0; child < 32; ++child) {
    for (int k = 0; k < 8; ++k) {
      std::string name = "churn-" + std::to_string(child) + "-" + std::to_string(k);
      EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()), nullptr) << name;
      EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
    }
  }
  CloseHandle(ready);
}

}  // namespace
