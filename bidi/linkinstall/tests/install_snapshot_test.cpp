// Whole runs of linkinstall.exe from the package, compared with the stack's
// registry as it must be afterwards.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/access_tokens.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/services/services.h"

#include "switches/result_word.h"
#include "tests/stack_machine.h"

namespace linkinstall {
namespace {

using platform::WindowsVersion;
using testing::Golden;
using testing::StackMachine;

// Every test here begins with this install, and the last one must name the same "Demo" in /AN to
// uninstall it.
constexpr const char* kInstallWithAgent = "/Act=In /KLP=A:On /Agt=On /AN=\"Demo\"";
constexpr const char* kAgentOff = "/Act=Ch /KLP=A:NC /Agt=Off";

// On a mismatch the actual text goes beside the test's output, to compare or adopt.
void ExpectSnapshot(const std::string& actual, const std::string& golden) {
  // A mismatch is recorded without ending the test, so checks that follow the call still run. The
  // binary stream writes line ends untouched, which lets the .actual file replace the golden one
  // byte for byte.
  const std::string expected = Golden(golden);
  if (actual == expected) return;
  std::ofstream(golden + ".actual", std::ios::binary) << actual;
  ADD_FAILURE() << golden << " differs; actual text in " << golden << ".actual:\n" << actual;
}

TEST(InstallSnapshot, Nt4InstallByAnAdministrator) {
  StackMachine machine(WindowsVersion::kNt4, true);
  const auto run = machine.RunFromPackage(kInstallWithAgent);
  EXPECT_EQ(run.word, 0x5Fu) << ResultBitNames(run.word) << "\n" << run.log;
  EXPECT_EQ(run.exit_code, 0);
  // The service has to be running before the registry is read, or the snapshot could catch it
  // halfway through starting.
  ASSERT_TRUE(machine.WaitForService(SERVICE_RUNNING));
  ExpectSnapshot(machine.Snapshot(), "snapshot_nt4_install.txt");
}

TEST(InstallSnapshot, Win98InstallStartsTheAgentProgram) {
  StackMachine machine(WindowsVersion::k98, false);
  const auto run = machine.RunFromPackage(kInstallWithAgent);
  EXPECT_EQ(run.word, 0x5Fu) << ResultBitNames(run.word) << "\n" << run.log;
  // wardex95 writes its thread id once it runs.
  std::string snapshot;
  // Polls for about ten seconds. A timeout does not fail here: the last snapshot is still compared
  // below, so a missing thread id shows up as a difference in the text.
  for (int attempt = 0; attempt < 100; ++attempt) {
    snapshot = machine.Snapshot();
    if (snapshot.find("\"MainThreadID\" = sz \"(thread)\"") != std::string::npos) break;
    Sleep(100);
  }
  ExpectSnapshot(snapshot, "snapshot_98_install.txt");
}

TEST(InstallSnapshot, AgentSwitchedOffKeepsTheProviders) {
  StackMachine machine(WindowsVersion::kNt4, true);
  ASSERT_EQ(machine.RunFromPackage(kInstallWithAgent).word, 0x5Fu);
  ASSERT_TRUE(machine.WaitForService(SERVICE_RUNNING));
  const auto off = machine.RunInstalled(kAgentOff);
  // Against the install's 0x5F only 0x40 is gone. The next check says by name which bit must be
  // clear.
  EXPECT_EQ(off.word, 0x1Fu) << ResultBitNames(off.word) << "\n" << off.log;
  EXPECT_EQ(off.word & SETUP_AGENT_PRESENT, 0u);
  ExpectSnapshot(machine.Snapshot(), "snapshot_nt4_agent_off.txt");
}

TEST(InstallSnapshot, NonAdministratorChangesNothing) {
  StackMachine machine(WindowsVersion::kNt4, true);
  ASSERT_EQ(machine.RunFromPackage(kInstallWithAgent).word, 0x5Fu);
  ASSERT_TRUE(machine.WaitForService(SERVICE_RUNNING));
  // Taken while the install is complete and the user is still an administrator, so a later
  // difference can only come from the refused run.
  const std::string before = machine.Snapshot();
  platform::SetMachineUserAdministrator(false);
  const auto off = machine.RunInstalled(kAgentOff);
  // Masked, so that other bits in the word do not matter.
  EXPECT_EQ(off.word & SETUP_ERR_ADMIN, SETUP_ERR_ADMIN) << ResultBitNames(off.word);
  EXPECT_EQ(off.exit_code, 1);
  EXPECT_NE(off.log.find("Can't stop service unless NT admin user account."), std::string::npos);
  EXPECT_EQ(machine.Snapshot(), before);
  // The checks since the switch are EXPECTs, which never leave the test, so the setting is put
  // back even after one fails.
  platform::SetMachineUserAdministrator(true);
}

}  // namespace
}  // namespace linkinstall

namespace linkinstall {
namespace {

// Polls for about 30 seconds, because the deleting goes on after the setup program has exited. It
// asks only for attributes, so it serves for a file as well as a folder.
bool FolderGone(const char* folder) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) return true;
    Sleep(100);
  }
  return false;
}

TEST(InstallSnapshot, LastUninstallRemovesTheStackAndThenItself) {
  StackMachine machine(WindowsVersion::kNt4, true);
  ASSERT_EQ(machine.RunFromPackage(kInstallWithAgent).word, 0x5Fu);
  ASSERT_TRUE(machine.WaitForService(SERVICE_RUNNING));
  const auto removal = machine.RunInstalled("/Act=Un /AN=\"Demo\"");
  EXPECT_EQ(removal.word, SETUP_OK) << ResultBitNames(removal.word) << "\n" << removal.log;
  EXPECT_EQ(removal.exit_code, 0);
  ExpectSnapshot(machine.Snapshot(), "snapshot_nt4_uninstalled.txt");
  // The batch deletes the setup program, the library and the emptied folder
  // once the program has ended, and then itself.
  EXPECT_TRUE(FolderGone("C:\\Program Files\\Common Files\\QUARN\\KLAPI"));
  // Waited for second because the batch outlives the folder it removes.
  EXPECT_TRUE(FolderGone("C:\\WINDOWS\\TEMP\\DelKLSet.bat"));
  // The parent folder must survive: the removal takes only its own subfolder.
  EXPECT_NE(GetFileAttributesA("C:\\Program Files\\Common Files\\QUARN"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace linkinstall
