// The agent answers only the computer that asked: a request that comes over
// the network counts only from the address the host table gives for the
// computer it names (the machine's own, or the relay's its entry names). The
// agent core runs in the test's process beside the router stand-in; the
// client HOSTB is the test, with a socket on HOSTB's address that sees every
// datagram the agent sends there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "platform/host_table.h"
#include "platform/hostudp/relay_socket.h"
#include "platform/mailslots/remote_header.h"
#include "platform/network_address.h"
#include "platform/testing/background_program.h"

namespace wardex::testing {
namespace {

// Addresses of this test's own, apart from those other tests' machines take.
constexpr char kAgentAddress[] = "127.0.0.22";
constexpr char kClientAddress[] = "127.0.0.23";
constexpr char kRelayAddress[] = "127.0.0.24";
constexpr char kStrangerAddress[] = "127.0.0.9";
constexpr char kClientName[] = "HOSTB";

// The data as the router logs it: lower-case hexadecimal.
std::string AsLogged(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) out += {kDigits[c >> 4], kDigits[c & 15]};
  return out;
}

class SenderAddressTest : public AgentFixture {
 protected:
  void SetUp() override {
    const std::filesystem::path root_a = root_.path();
    client_root_ = std::make_unique<platform::testing::ScopedMachineRoot>();
    const auto base_port = static_cast<std::uint16_t>(20050 + (getpid() % 400) * 100);
    ASSERT_TRUE(platform::SetMachineComputerName(kClientName));
    ASSERT_TRUE(platform::SetMachineAddress(kClientAddress));
    ASSERT_TRUE(platform::SetMailslotBasePort(base_port));
    platform::SetMachineRoot(root_a);
    AgentFixture::SetUp();
    ASSERT_TRUE(platform::SetMachineAddress(kAgentAddress));
    ASSERT_TRUE(platform::SetMailslotBasePort(base_port));
    {
      Registry mailslot(HKEY_LOCAL_MACHINE, stacklayout::kAgentMailslotKey, TRUE);
      mailslot.SetDword("MailslotAckTimeout", 200);
      mailslot.SetDword("MailslotReadTimeout", 50);
    }
    inbox_ = std::make_unique<netrelay::RelaySocket>(kClientAddress, platform::MailslotDatagramPort(kPeerSlot));
    ASSERT_TRUE(inbox_->valid()) << netrelay::ErrnoText(inbox_->error());
  }
  void TearDown() override {
    relay_.reset();
    AgentFixture::TearDown();
    client_root_.reset();
  }
  void StartRelay() {
    relay_ = std::make_unique<platform::testing::BackgroundProgram>(
        platform::testing::ToolBuildPath("netrelay"),
        std::vector<std::string>{"--address", kRelayAddress, "--between", kAgentAddress, kClientAddress, "--mailslot",
                                 kAgentSlot, "--mailslot", kPeerSlot},
        root_.path() / "relay.log");
    ASSERT_TRUE(platform::testing::WaitForFile(root_.path() / "relay.log"));
  }
  // One datagram to the agent's mailslot at `to`, sent from `from`.
  static void SendToAgent(const std::string& from, const std::string& to, const SubPacket& piece) {
    netrelay::RelaySocket out(from, 0);
    ASSERT_TRUE(out.valid()) << from << ": " << netrelay::ErrnoText(out.error());
    auto datagram = platform::mailslots::RemoteHeader(kAgentSlot);
    const auto bytes = *EncodeSubPacket(piece);
    datagram.insert(datagram.end(), bytes.begin(), bytes.end());
    ASSERT_TRUE(out.SendTo(to, platform::MailslotDatagramPort(kAgentSlot), datagram));
  }
  // Takes what reached HOSTB's address since the last look.
  void Collect() {
    while (auto datagram = inbox_->Receive()) {
      auto message = platform::mailslots::RemotePayloadFor(datagram->bytes, kPeerSlot);
      if (!message) continue;
      if (auto piece = DecodeSubPacket(*message)) at_client_.push_back(*piece);
    }
  }
  std::size_t AcksFor(DWORD packet_id) const {
    std::size_t count = 0;
    for (const auto& piece : at_client_) count += piece.kind == kSubPacketAck && piece.packet_id == packet_id;
    return count;
  }
  // The reply pieces whose payload answers the request id, by packet id.
  std::map<DWORD, std::size_t> RepliesTo(DWORD request_id) const {
    std::map<DWORD, std::size_t> replies;
    for (const auto& piece : at_client_) {
      if (piece.kind != kSubPacketData) continue;
      auto payload = DecodeAgentPayload(piece.data);
      if (payload && payload->id == request_id) ++replies[piece.packet_id];
    }
    return replies;
  }

  std::unique_ptr<platform::testing::ScopedMachineRoot> client_root_;
  std::unique_ptr<netrelay::RelaySocket> inbox_;
  std::unique_ptr<platform::testing::BackgroundProgram> relay_;
  std::vector<SubPacket> at_client_;
};

// The same request from HOSTB's address, from an address no entry names, from
// HOSTB's address while its entry names the relay, and through that relay:
// only the first and the last reach the router and are acknowledged and
// answered, each answer once. The agent reads its datagrams in the order they
// came, so the dropped ones were read before the last one was answered.
TEST_F(SenderAddressTest, OnlyTheAddressTheHostTableGivesGetsAnAnswer) {
  StartRelay();
  StartAgent();
  const struct {
    const char* what;
    const char* entry_address;  // HOSTB's entry's own address; empty: the one its root sets
    const char* from;
    const char* to;
    bool answered;
  } cases[] = {
      {"from HOSTB's own address", "", kClientAddress, kAgentAddress, true},
      {"from an address no entry names", "", kStrangerAddress, kAgentAddress, false},
      {"from HOSTB's own address while its entry names the relay", kRelayAddress, kClientAddress, kAgentAddress, false},
      {"through the relay HOSTB's entry names", kRelayAddress, kClientAddress, kRelayAddress, true},
  };
  DWORD request_id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++request_id;
    ASSERT_EQ(platform::AddHost(kClientName, client_root_->path(), c.entry_address), ERROR_SUCCESS);
    AgentPayload request{request_id, "prn1", 33, 0, Bytes("request " + std::to_string(request_id))};
    SendToAgent(c.from, c.to, Piece(0x5000 + request_id, 0, 1, kClientName, *EncodeAgentPayload(request)));
    if (!c.answered) continue;
    ASSERT_TRUE(WaitFor([&] {
      agent_->Step();
      Collect();
      return AcksFor(0x5000 + request_id) == 1 && !RepliesTo(request_id).empty();
    }, 20000)) << "no ACK and answer";
    // The client acknowledges the answer the way its request went.
    SubPacket ack;
    ack.kind = kSubPacketAck;
    ack.packet_id = RepliesTo(request_id).begin()->first;
    ack.computer = "HOSA";
    SendToAgent(kClientAddress, c.to, ack);
  }
  // Longer than the agent waits for an ACK before it repeats an answer.
  for (int look = 0; look < 60; ++look) {
    agent_->Step();
    Collect();
    Sleep(10);
  }

  const std::string requests_log = ReadRouterLog("requests.log");
  request_id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++request_id;
    const std::size_t expected = c.answered ? 1 : 0;
    EXPECT_EQ(CountOf(requests_log, AsLogged("request " + std::to_string(request_id)) + "\n"), expected);
    EXPECT_EQ(AcksFor(0x5000 + request_id), expected);
    const auto replies = RepliesTo(request_id);
    EXPECT_EQ(replies.size(), expected) << "answers";
    for (const auto& [packet_id, pieces] : replies) EXPECT_EQ(pieces, 1u) << "the answer came again";
  }
  EXPECT_EQ(at_client_.size(), 4u) << "two ACKs and two answers, nothing else";
  const std::string trace = ReadTraceLog();
  // The table may have changed before the stranger's datagram was read.
  EXPECT_EQ(CountOf(trace, "SubPacket naming HOSTB came from 127.0.0.9, not from its address "), 1u);
  EXPECT_EQ(CountOf(trace, "SubPacket naming HOSTB came from 127.0.0.23, not from its address 127.0.0.24. Dropped."), 1u);
}

}  // namespace
}  // namespace wardex::testing
