#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "jobmailbox.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/resource_limits.h"

namespace {

constexpr const char* kPrinter = "Mailbox Printer";
const std::string kDriverDataKey =
    std::string("System\\CurrentControlSet\\Control\\Print\\Printers\\") + kPrinter + "\\PrinterDriverData";

class MailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriverDataKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  bool ValueExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriverDataKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    bool exists = RegQueryValueExA(key, "Replay Control", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return exists;
  }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(MailboxTest, PostPeekAndTake) {
  EXPECT_EQ(QNISetJobControl(kPrinter, QNI_COMMAND_PAUSE, 2), 0u);
  EXPECT_EQ(QNIisJobControlAvailable(kPrinter), 0x00020003u);
  EXPECT_EQ(QNIisJobControlAvailable(kPrinter), 0x00020003u);  // peek leaves it
  EXPECT_EQ(QNIReplayGetControl(kPrinter), 0x00020003u);
  EXPECT_EQ(QNIReplayGetControl(kPrinter), 0u);  // take left 0
  EXPECT_EQ(QNISetJobControl(kPrinter, QNI_COMMAND_CANCEL, QNI_ALL_JOBS), 0u);
  EXPECT_EQ(QNIReplayGetControl(kPrinter), 0xFFFF0001u);
}

TEST_F(MailboxTest, AllOnesIsNeverClearedAndMissingValueReadsZero) {
  EXPECT_FALSE(ValueExists());
  EXPECT_EQ(QNIisJobControlAvailable(kPrinter), 0u);
  EXPECT_EQ(QNIReplayGetControl(kPrinter), 0u);
  EXPECT_TRUE(ValueExists());  // the take created it with 0
  EXPECT_EQ(QNISetJobControl(kPrinter, 0xFFFF, 0xFFFF), 0u);
  EXPECT_EQ(static_cast<int>(QNIReplayGetControl(kPrinter)), -1);
  EXPECT_EQ(static_cast<int>(QNIReplayGetControl(kPrinter)), -1);
}

TEST_F(MailboxTest, RefusedPrintersNeverGetAKey) {
  const char* refused[] = {"Unknown Printer", "Bad\\Name", ""};
  for (const char* printer : refused) {
    EXPECT_EQ(QNISetJobControl(printer, QNI_COMMAND_CANCEL, 0), 0xFFFFu) << printer;
    EXPECT_EQ(static_cast<int>(QNIisJobControlAvailable(printer)), -1) << printer;
    EXPECT_EQ(static_cast<int>(QNIReplayGetControl(printer)), -1) << printer;
  }
  std::string long_name(221, 'p');
  EXPECT_EQ(QNISetJobControl(long_name.c_str(), 1, 0), 0xFFFFu);
  EXPECT_EQ(QNISetJobControl(nullptr, 1, 0), 0xFFFFu);
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\Unknown Printer", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
}

INKHOST_CHILD_MAIN(post_command) {
  return static_cast<int>(QNISetJobControl(args.at(0).c_str(), QNI_COMMAND_RESUME, 7));
}

TEST_F(MailboxTest, ChildProcessPostsAndParentTakes) {
  platform::testing::ChildProcess child("post_command", {kPrinter});
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(QNIReplayGetControl(kPrinter), 0x00070004u);
}

// The take resets the value by posting 0: a command posted between the take's
// read and that reset would be wiped unseen if the two could interleave.
TEST_F(MailboxTest, APostRacingATakeIsNeverLost) {
  constexpr int kRounds = 150;
  std::atomic<int> posted{0};  // the last round whose post has returned
  std::atomic<bool> done{false};
  std::atomic<int> lost_round{0}, taken{0};
  std::thread taker([&] {
    int expected = 1;
    while (expected <= kRounds && !lost_round) {
      int before = posted.load();  // read before the take starts
      DWORD value = QNIReplayGetControl(kPrinter);
      if (value == ((static_cast<DWORD>(expected) << 16) | QNI_COMMAND_PAUSE)) {
        ++taken;
        ++expected;
      } else if (value == 0 && before >= expected) {
        lost_round = expected;  // posted before this take began, yet gone
      }
    }
    done = true;
  });
  for (int round = 1; round <= kRounds && !done; ++round) {
    ASSERT_EQ(QNISetJobControl(kPrinter, QNI_COMMAND_PAUSE, static_cast<WORD>(round)), 0u);
    posted = round;
    while (taken < round && !done) std::this_thread::yield();
  }
  taker.join();
  EXPECT_EQ(lost_round.load(), 0);
  EXPECT_EQ(taken.load(), kRounds);
}

// Reads the mailbox, then may no longer grow any file, so the registry can
// still be read but no longer written; posts and answers what the post gave.
INKHOST_CHILD_MAIN(post_when_writes_fail) {
  if (QNIisJobControlAvailable(args.at(0).c_str()) != 0x00010003u) return 1;
  platform::testing::LimitFileSizeOfThisProcess(0);
  return QNISetJobControl(args.at(0).c_str(), QNI_COMMAND_CANCEL, 1) == 0xFFFFu ? 0 : 2;
}

TEST_F(MailboxTest, APostWhoseWriteFailsAnswers0xFFFF) {
  ASSERT_EQ(QNISetJobControl(kPrinter, QNI_COMMAND_PAUSE, 1), 0u);
  platform::CloseRegistryDatabase();  // the last connection folds the log into the database
  platform::testing::ChildProcess child("post_when_writes_fail", {kPrinter});
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(QNIisJobControlAvailable(kPrinter), 0x00010003u);  // the first command stands
}

}  // namespace
