// The agent core in the test's process, driven step by step, between the
// router stand-in KLRR (a real process) and a client whose requests the test
// writes to the agent's mailslot and whose replies it reads from its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/stacklayout/stacklayout.h"
#include "core/agent_main.h"
#include "core/agent_payload.h"
#include "demo_printer.h"
#include "mailslot_fixture.h"
#include "platform/spooler/spooler.h"
#include "router_process.h"

namespace wardex::testing {

class AgentFixture : public MailslotFixture {
 protected:
  void SetUp() override {
    MailslotFixture::SetUp();
    {
      Registry router_key(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey, TRUE);
      router_key.SetDword("QueueMax", 1024);
    }
    AddPrinter("Desk Printer", "LPT2:", "prn1");
    AddPrinter("Office Color", "IP_10.0.0.5", "office");
  }
  void TearDown() override {
    agent_.reset();
    router_.reset();
    MailslotFixture::TearDown();
  }
  void StartAgent(const std::string& script = "") {
    WriteRouterScript(script);
    router_ = std::make_unique<RouterProcess>();
    ASSERT_TRUE(router_->up());
    agent_ = std::make_unique<AgentMain>(*trace_, AgentMain::kWaitForStop, nullptr);
    ASSERT_TRUE(agent_->registered());
  }
  void AddPrinter(const char* name, const char* port, const char* share) {
    ASSERT_TRUE(AddDemoPrinter(name, port, share)) << name;
  }
  // Mails one request from this machine and lets the agent take it.
  void Request(DWORD id, const std::string& share, DWORD command, std::vector<std::uint8_t> data = {},
               DWORD param = 0) {
    AgentPayload payload;
    payload.id = id;
    payload.target = share;
    payload.command = command;
    payload.param = static_cast<std::int32_t>(param);
    payload.data = std::move(data);
    MailRaw(*EncodeAgentPayload(payload));
  }
  void MailRaw(const std::vector<std::uint8_t>& bytes) {
    const std::size_t acks = PeerPackets(kSubPacketAck).size();
    Inject(Piece(next_packet_id_++, 0, 1, "HOSA", bytes));
    ASSERT_TRUE(WaitForPeer(kSubPacketAck, acks + 1));
    agent_->Step();
  }
  // The replies mailed to the client so far (each one SubPacket here).
  std::vector<std::pair<DWORD, AgentPayload>> Replies() {
    std::vector<std::pair<DWORD, AgentPayload>> out;
    for (const auto& piece : PeerPackets(kSubPacketData)) {
      auto payload = DecodeAgentPayload(piece.data);
      if (payload) out.emplace_back(piece.packet_id, *payload);
    }
    return out;
  }
  // Steps the agent until the client holds count replies.
  bool WaitForReplies(std::size_t count) {
    return WaitFor([&] {
      agent_->Step();
      return Replies().size() >= count;
    });
  }
  void Acknowledge(DWORD packet_id) {
    SubPacket ack;
    ack.kind = kSubPacketAck;
    ack.packet_id = packet_id;
    ack.computer = "HOSA";
    Inject(ack);
  }

  std::unique_ptr<RouterProcess> router_;
  std::unique_ptr<AgentMain> agent_;
  DWORD next_packet_id_ = 0x1000;
};

}  // namespace wardex::testing
