/*
 * Checks the security record directly on two simulated Windows versions, then its effect across
 * processes. In the last test, children running as the service create named events and stay alive
 * while others try to open and set them as an ordinary user. The ready event orders the steps, and
 * the exit code carries the user's result.
 */
#include "common/opensecurity/opensecurity.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/access_tokens.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/security/security_descriptors.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ChildProcess;

// As LocalSystem, like the service: creates the event with open or default
// attributes, reports and waits to be ended.
INKHOST_CHILD_MAIN(opensecurity_service_event) {
  setenv(platform::kAccountVariable, "system", 1);
  OpenSecurityAttributes open;
  SECURITY_ATTRIBUTES* attributes = args.at(1) == "open" ? open.Get() : nullptr;
  HANDLE event = CreateEventA(attributes, TRUE, FALSE, args.at(0).c_str());
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "opensecurity-ready");
  if (!event || !ready) return 4;
  SetEvent(ready);
  // Staying alive keeps the handle open; a named event goes away with its last handle.
  Sleep(INFINITE);
  return 0;
}

// As the machine user: opens the event and sets it; 0 or the error.
INKHOST_CHILD_MAIN(opensecurity_user_sets) {
  HANDLE event = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, args.at(0).c_str());
  if (!event) return static_cast<int>(GetLastError());
  // 90 tells a failed set apart from a failed open, which returns its error code.
  return SetEvent(event) ? 0 : 90;
}

class OpenSecurityTest : public ::testing::Test {
 protected:
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(OpenSecurityTest, OnNtTheRecordCarriesANullDacl) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  OpenSecurityAttributes attributes;
  SECURITY_ATTRIBUTES* record = attributes.Get();
  EXPECT_EQ(record->nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_EQ(record->bInheritHandle, FALSE);
  ASSERT_NE(record->lpSecurityDescriptor, nullptr);
  // Each output starts at the opposite of the expected value, so the checks pass only if the call
  // wrote it.
  BOOL present = FALSE, defaulted = TRUE;
  PACL dacl = reinterpret_cast<PACL>(1);
  ASSERT_TRUE(GetSecurityDescriptorDacl(record->lpSecurityDescriptor, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_EQ(dacl, nullptr);
  EXPECT_FALSE(defaulted);
}

TEST_F(OpenSecurityTest, OnWindows98TheRecordCarriesNoDescriptor) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  OpenSecurityAttributes attributes;
  EXPECT_EQ(attributes.Get()->nLength, sizeof(SECURITY_ATTRIBUTES));
  // Null here means the constructor returned before storing a descriptor.
  EXPECT_EQ(attributes.Get()->lpSecurityDescriptor, nullptr);
  EXPECT_EQ(attributes.Get()->bInheritHandle, FALSE);
}

TEST_F(OpenSecurityTest, AServicesObjectOpensForAnOrdinaryUserOnlyWithTheOpenAttributes) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  // Created before the children, which only open it. It is auto-reset, so the first wait consumes
  // the signal and the second ends only on a new one.
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "opensecurity-ready");
  ChildProcess open_event("opensecurity_service_event", {"KLRREXECOMP", "open"});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  // A different name is needed: creating an event that already exists opens it and ignores the new
  // attributes.
  ChildProcess closed_event("opensecurity_service_event", {"KLRREXECOMP-DEFAULT", "default"});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  ASSERT_TRUE(platform::SetMachineUserAdministrator(false));
  ChildProcess opens("opensecurity_user_sets", {"KLRREXECOMP"});
  EXPECT_EQ(opens.Wait(), 0);
  ChildProcess refused("opensecurity_user_sets", {"KLRREXECOMP-DEFAULT"});
  EXPECT_EQ(refused.Wait(), static_cast<int>(ERROR_ACCESS_DENIED));
  CloseHandle(ready);
}

}  // namespace
