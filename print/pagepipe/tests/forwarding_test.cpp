/*
 * Exercises the SplKL forwarders with no port library installed and with the built modules in
 * place. The second test scripts the library through klapi.ini, then reads its call log to see
 * whether calls from two threads overlapped. A bound library outlives a single call, so the
 * fixture drops the binding on both sides of each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "klapi_binding.h"
#include "pagepipe.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace {

class ForwardingTest : public ::testing::Test {
 protected:
  void SetUp() override { pagepipe::ReleaseKlapi(); }
  // Runs before root_ is destroyed, so the library is let go while this test's machine root still
  // exists.
  void TearDown() override { pagepipe::ReleaseKlapi(); }
  // A log that was never written gives an empty string, not a failure.
  std::string CallLog() {
    std::ifstream in(platform::StateFolder() / "klapi-calls.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(ForwardingTest, WithoutThePortLibraryEveryForwarderAnswersOne) {
  DWORD size = 1234;
  char buffer[4];
  EXPECT_EQ(SplKLInitialize(), 1);
  EXPECT_EQ(SplKLRelease(), 1);
  EXPECT_EQ(SplKLGetDeviceID(1, "P", buffer, &size), 1);
  EXPECT_EQ(SplKLGetAvailableChannel(1, "P", nullptr, &size), 1);
  EXPECT_EQ(size, 1234u);  // left as the caller set it
  EXPECT_EQ(SplKLOpenChannel(1, "P", 4), 1);
  EXPECT_EQ(SplKLCloseChannel(3), 1);
  EXPECT_EQ(SplKLGetStatus(3, nullptr, &size), 1);
}

TEST_F(ForwardingTest, ResultsPassThroughAndCallsNeverOverlap) {
  platform::testing::InstallBuiltModules();
  // The delay stretches KLGetDeviceID so that unserialized calls would have time to meet. Error 21
  // is ERROR_NOT_READY, expected from KLGetStatus below.
  std::ofstream(platform::StateFolder() / "klapi.ini")
      << "[library]\ndelay KLGetDeviceID = 20\nerror KLGetStatus = 21\n"
         "[printer Demo]\ndevice-id = MDL:Demo;\nchannel = 0x10010003 4 1\nreply = @BDC ST\\r\\nST:00;\\f\n";
  ASSERT_EQ(SplKLInitialize(), 0);
  DWORD size = 0;
  // With a null buffer the answer is -4 and size receives the bytes needed; an unknown printer
  // gives -3 instead.
  EXPECT_EQ(SplKLGetAvailableChannel(1, "Demo", nullptr, &size), -4);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(SplKLGetAvailableChannel(1, "Nobody", nullptr, &size), -3);
  int channel = SplKLOpenChannel(1, "Demo", 0x10010003);
  ASSERT_GT(channel, 0);
  SetLastError(0);
  size = 0;
  EXPECT_EQ(SplKLGetStatus(channel, nullptr, &size), -4);
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);  // the port library's error, kept across the lock's release
  std::string reply(size + 1, '\0');
  EXPECT_EQ(SplKLGetStatus(channel, reply.data(), &size), static_cast<int>(size));
  EXPECT_EQ(reply.substr(0, 7), "@BDC ST");

  auto ask = [] {
    for (int i = 0; i < 3; ++i) {
      DWORD id_size = 0;
      SplKLGetDeviceID(1, "Demo", nullptr, &id_size);
    }
  };
  std::thread a(ask), b(ask);
  a.join();
  b.join();
  EXPECT_GT(SplKLCloseChannel(channel), 0);
  EXPECT_GT(SplKLRelease(), 0);
  std::string log = CallLog();
  // Without this check an empty log would also pass the search for OVERLAP.
  EXPECT_NE(log.find("KLGetDeviceID"), std::string::npos);
  EXPECT_EQ(log.find("OVERLAP"), std::string::npos);
}

}  // namespace
