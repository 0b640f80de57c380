// The engine on a hub that goes away in the middle of a request: the sends
// that fail still count as sends, and the request ends in status 5.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/tracekit/trace_log.h"
#include "engine/dg_request.h"
#include "hub_fixture.h"
#include "ipx/ipx_socket.h"
#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"

namespace ipxlink {
namespace {

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class HubGoneTest : public hub_testing::HubTest {};

TEST_F(HubGoneTest, SendsThatFailStillCountAndTheRequestEndsInStatusFive) {
  platform::testing::InstallBuiltModules();
  ASSERT_NO_FATAL_FAILURE(StartHub());
  ASSERT_NO_FATAL_FAILURE(JoinSegment());
  std::uint32_t request_id = 0, status = 0;
  {
    IPXSocket engine;
    ASSERT_TRUE(CreateEngine(engine));
    const std::uint32_t channel = engine.OpenChannel(nullptr);
    // Three sends, 300 ms apart, to a node nobody answers for.
    BinaryData silent("0000C0DE 021000000042 4004");
    ASSERT_TRUE(engine.QueueRequest(channel, 9, kRequestExpectsReply, silent, BinaryData("\"HBM\""), 3, 300));
    bool reported = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool hub_killed = false;
    while (!reported && std::chrono::steady_clock::now() < deadline) {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      // The first send has gone out through the hub; then it is gone.
      if (!hub_killed) {
        hub_->Kill();
        hub_killed = true;
      }
      BinaryData address, reply;
      reported = engine.WaitReply(channel, &request_id, &status, &address, &reply, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(reported) << "no report within 10 s";
    engine.Close();
  }
  WSACleanup();
  EXPECT_EQ(request_id, 9u);
  EXPECT_EQ(status, kStatusTimedOut);
  std::ifstream in(platform::StateFolder() / "trace" / (tracekit::ProgramName() + ".log"), std::ios::binary);
  std::stringstream trace;
  trace << in.rdbuf();
  // A send right after the hub went may still leave the host (the refusal
  // comes back afterwards); the later ones fail, and all three count.
  const int failed = Count(trace.str(), "in DGSocket::OnTurn SendTo() LastError is 10050");
  const int sent = Count(trace.str(), "in DGSocket::OnTurn() SendTo() Destination:");
  EXPECT_GE(failed, 1) << trace.str();
  EXPECT_EQ(sent + failed, 3) << trace.str();
}

}  // namespace
}  // namespace ipxlink
