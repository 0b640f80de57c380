// A hand-over is taken whole from one message or refused: a peer that sent
// part of one, or nothing, never holds the sender.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "platform/spooler/internal/job_handover.h"

namespace spooler_test {
namespace {

struct PartialHandOverCase {
  const char* what;
  std::size_t bytes_sent;
};

class PartialHandOverTest : public ::testing::TestWithParam<PartialHandOverCase> {};

TEST_P(PartialHandOverTest, IsRefusedWithoutWaitingForTheRest) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const char part[16] = {1};
  ASSERT_LE(GetParam().bytes_sent, sizeof part);
  if (GetParam().bytes_sent > 0) {
    ASSERT_EQ(write(ends[1], part, GetParam().bytes_sent), static_cast<ssize_t>(GetParam().bytes_sent));
  }
  auto received = std::async(std::launch::async, [&] { return platform::spool::ReceiveHandOver(ends[0]); });
  // The receiver's own wait for a message is five seconds; twice that and more
  // means it waits for the rest for ever. Shutting the socket down releases it.
  const bool answered = received.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  if (!answered) shutdown(ends[0], SHUT_RDWR);
  EXPECT_TRUE(answered) << "the receiver still waits for the rest of the message";
  EXPECT_FALSE(received.get().has_value());
  close(ends[0]);
  close(ends[1]);
}

INSTANTIATE_TEST_SUITE_P(Messages, PartialHandOverTest,
                         ::testing::Values(PartialHandOverCase{"Nothing", 0}, PartialHandOverCase{"FiveBytes", 5},
                                           PartialHandOverCase{"AllButOneByte", 16}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace spooler_test
