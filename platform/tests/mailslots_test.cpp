/*
 * Runs mailslots between real processes, each test in a machine root of its own. A reader, mostly
 * in the test process, opens a slot, and child processes started by name write messages to it or
 * hold a name. A child's exit code carries its outcome back: 0, a last-error value or a small code
 * of its own. One test moves a virtual clock by hand to check time-outs, and another forks
 * directly in order to send as a different user.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/mailslots/mailslot_names.h"
#include "platform/mailslots/mailslots.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// Writes each argument after the first as one message to the mailslot path given first.
INKHOST_CHILD_MAIN(mailslot_writer) {
  HANDLE slot = CreateFileA(args.at(0).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // The error of a failed open becomes the exit code, of which a parent sees only the low 8 bits;
  // the two errors expected below, 2 and 53, fit.
  if (slot == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The argument is a length and its position picks the letter: "400" at i = 1 sends 400 times
    // 'b', and "17" at i = 2 sends 17 times 'c'.
    std::string message(std::stoul(args[i]), static_cast<char>('a' + i));
    DWORD written = 0;
    if (!WriteFile(slot, message.data(), static_cast<DWORD>(message.size()), &written, nullptr)) return 200;
    if (written != message.size()) return 201;
  }
  CloseHandle(slot);
  return 0;
}

// Reads the mailslot, tells the parent it is there, and waits to be killed.
INKHOST_CHILD_MAIN(mailslot_reader) {
  HANDLE slot = CreateMailslotA(args.at(0).c_str(), 0, MAILSLOT_WAIT_FOREVER, nullptr);
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args.at(1).c_str());
  if (slot == INVALID_HANDLE_VALUE || !ready) return 2;
  // Signalled only once the mailslot has been made, so a parent woken by it can count on the name
  // being taken.
  SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}

class MailslotTest : public ::testing::Test {
 protected:
  ScopedMachineRoot root_;
};

TEST_F(MailslotTest, NamesAndTheirErrors) {
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\QUARN\\KLRR\\WARDEX", 0, 0, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  // The computer gets its name after the slot was made, so the second case also shows that a
  // reader made earlier is reached under the new name.
  ASSERT_TRUE(platform::SetMachineComputerName("PRINTHOST"));
  const struct {
    const char* what;
    std::vector<std::string> writer_args;
    int exit_code;
  } cases[] = {
      {"the own mailslot by \".\"", {"\\\\.\\mailslot\\quarn\\klrr\\wardex", "5"}, 0},
      {"the own mailslot by the computer's name", {"\\\\printhost\\MAILSLOT\\QUARN\\KLRR\\WARDEX", "5"}, 0},
      {"a name nobody reads", {"\\\\.\\mailslot\\nobody"}, static_cast<int>(ERROR_FILE_NOT_FOUND)},
      {"an unknown host", {"\\\\NOSUCHHOST\\mailslot\\X"}, static_cast<int>(ERROR_BAD_NETPATH)},
  };
  for (const auto& c : cases) {
    // The two failing cases pass no message length, so their exit code can only come from the
    // open; had it succeeded, the writer would return 0.
    ChildProcess writer("mailslot_writer", c.writer_args);
    EXPECT_EQ(writer.Wait(), c.exit_code) << c.what;
  }
  // A name differing only in case is the same name, so a second reader is refused. The calls after
  // it show that a reader cannot be made on another host or under a pipe path.
  EXPECT_EQ(CreateMailslotA("\\\\.\\mailslot\\quarn\\klrr\\wardex", 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(CreateMailslotA("\\\\OTHER\\mailslot\\X", 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(CreateMailslotA("\\\\.\\pipe\\X", 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  CloseHandle(slot);
  HANDLE again = CreateMailslotA("\\\\.\\mailslot\\QUARN\\KLRR\\WARDEX", 0, 0, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "a closed reader frees its name";
  CloseHandle(again);
}

TEST_F(MailslotTest, MessagesAreReadWholeAndInOrderAndAShortBufferKeepsThem) {
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\order", 0, 5000, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  ChildProcess writer("mailslot_writer", {"\\\\.\\mailslot\\order", "400", "17"});
  // The writer has ended before the first read, so both messages have to wait in the slot without
  // it.
  ASSERT_EQ(writer.Wait(), 0);
  DWORD max_size = 0, next = 0, count = 0, timeout = 0;
  ASSERT_TRUE(GetMailslotInfo(slot, &max_size, &next, &count, &timeout));
  // The size of the first waiting message alone, not the 417 bytes of both.
  EXPECT_EQ(next, 400u);
  EXPECT_EQ(timeout, 5000u);

  char buffer[1024];
  DWORD got = 0;
  // One byte too short for the 400: the read fails, reports 0 bytes and leaves the message where
  // it is, so the next read still gets it whole.
  EXPECT_FALSE(ReadFile(slot, buffer, 399, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(ReadFile(slot, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), std::string(400, 'b'));
  ASSERT_TRUE(ReadFile(slot, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), std::string(17, 'c'));
  ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, &count, nullptr));
  EXPECT_EQ(next, MAILSLOT_NO_MESSAGE);
  EXPECT_EQ(count, 0u);
  CloseHandle(slot);
}

TEST_F(MailslotTest, ATimeOutRunsOnThePlatformClock) {
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\clocked", 0, 2500, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  platform::VirtualClock clock;
  std::atomic<DWORD> error{0};
  std::atomic<bool> returned{false};
  std::thread reader([&] {
    char buffer[64];
    DWORD got = 0;
    if (!ReadFile(slot, buffer, sizeof buffer, &got, nullptr)) error = GetLastError();
    returned = true;
  });
  while (clock.BlockedWaiters() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above has seen the reader blocked on the clock. Advancing sooner could let the read
  // begin its 2500 ms after the jump, and the two steps would then never reach its end.
  clock.Advance(2499);
  // Real time, in which a reader woken too early could set the flag; without it the check might
  // pass before the thread has run.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load()) << "the read waited less than 2500 ms of platform time";
  clock.Advance(1);
  reader.join();
  EXPECT_EQ(error.load(), ERROR_SEM_TIMEOUT);

  // A time-out of 0 only looks.
  ASSERT_TRUE(SetMailslotInfo(slot, 0));
  char buffer[64];
  DWORD got = 0;
  // The virtual clock is still in force and nobody advances it now, so a read that waited on it
  // would not come back.
  EXPECT_FALSE(ReadFile(slot, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  CloseHandle(slot);
}

TEST_F(MailslotTest, AKilledReaderFreesItsNameAtOnce) {
  // Made before the child starts, because the child only opens the event and ends with 2 if it is
  // missing.
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "mailslot-ready");
  ChildProcess reader("mailslot_reader", {"\\\\.\\mailslot\\taken", "mailslot-ready"});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(CreateMailslotA("\\\\.\\mailslot\\TAKEN", 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  reader.Kill();
  // Makes sure the killed process is gone before the name is asked for again. The child never
  // closes its slot, so only its end can free the name.
  reader.Wait();
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\TAKEN", 0, 0, nullptr);
  EXPECT_NE(slot, INVALID_HANDLE_VALUE);
  CloseHandle(slot);
  CloseHandle(ready);
}

TEST_F(MailslotTest, TwoMachineRootsNeverShareAName) {
  HANDLE here = CreateMailslotA("\\\\.\\mailslot\\shared", 0, 0, nullptr);
  ASSERT_NE(here, INVALID_HANDLE_VALUE);
  {
    // While this second root lives, the same name can be taken although the first reader is still
    // open.
    ScopedMachineRoot other;
    HANDLE there = CreateMailslotA("\\\\.\\mailslot\\shared", 0, 0, nullptr);
    EXPECT_NE(there, INVALID_HANDLE_VALUE);
    CloseHandle(there);
  }
  CloseHandle(here);
}

// A forked child that becomes the user `uid` and sends one datagram to the
// local mailslot `name` as a writer would; 0 when it was sent, kUserRefused
// when this process may not change its user (no root, or a user namespace
// that maps no other user).
constexpr int kUserRefused = 10;
int SendAsUser(uid_t uid, const std::string& name, const std::string& text) {
  // Worked out before the fork, as this process sees the name, which leaves the child little more
  // than system calls to make.
  const platform::mailslots::LocalAddress to = platform::mailslots::LocalMailslotAddress(name);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) _exit(11);
    // The order matters: once the user id is given up, the right to change the groups goes with
    // it. All three ids are set, so the child cannot return to the old user.
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(kUserRefused);
    const bool sent = sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to.address),
                             to.length) == static_cast<ssize_t>(text.size());
    // _exit skips the exit handlers and buffered output the child copied from the test program.
    _exit(sent ? 0 : 12);
  }
  int status = 0;
  // A child ended by a signal counts as -1, like a failed fork or wait, which no exit code can
  // equal.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The reader's name is seen by every user (in /proc/net/unix); only its own
// user's messages reach it, and another's is not even counted as waiting.
TEST_F(MailslotTest, OnlyTheReadersOwnUserReachesIt) {
  constexpr uid_t kOtherUser = 65534;
  if (geteuid() == kOtherUser) GTEST_SKIP() << "the test runs as the user it would send as";
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\OWNUSER", 0, 0, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  const int foreign = SendAsUser(kOtherUser, "OWNUSER", "from another user");
  if (foreign == kUserRefused) {
    // GTEST_SKIP returns from the test, so the slot has to be closed first.
    CloseHandle(slot);
    GTEST_SKIP() << "this process may not become user " << kOtherUser << " (it needs root in a namespace mapping it)";
  }
  // The send itself succeeds, so the sender learns nothing of the refusal; the reader has to
  // discard the datagram.
  ASSERT_EQ(foreign, 0);
  DWORD next = 0, count = 0;
  ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, &count, nullptr));
  EXPECT_EQ(next, MAILSLOT_NO_MESSAGE) << "another user's datagram is counted as waiting";
  EXPECT_EQ(count, 0u);

  // The foreign datagram is queued ahead of two welcome ones, so the first read has to step over
  // it rather than fail or return it.
  ASSERT_EQ(SendAsUser(kOtherUser, "OWNUSER", "from another user"), 0);
  // Even a change to the own user calls setgroups, which needs privilege; the test gets this far
  // only where the first send had it.
  ASSERT_EQ(SendAsUser(geteuid(), "OWNUSER", "from the same user"), 0);
  ChildProcess writer("mailslot_writer", {"\\\\.\\mailslot\\ownuser", "3"});
  ASSERT_EQ(writer.Wait(), 0);
  char buffer[64];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(slot, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "from the same user");
  ASSERT_TRUE(ReadFile(slot, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "bbb") << "a writer of the platform is the same user";
  EXPECT_FALSE(ReadFile(slot, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  CloseHandle(slot);
}

}  // namespace
