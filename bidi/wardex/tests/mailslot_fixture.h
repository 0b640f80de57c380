// A machine named "HOSA" with the transport's parameters in the registry, the
// trace library installed, and a raw reader of the peer's mailslot that sees
// every SubPacket the transport writes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/registry/registry.h"
#include "mailslot/mailslot_connect.h"
#include "mailslot/sub_packet.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/mailslots/mailslots.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace wardex::testing {

// The transport under test reads the first mailslot and writes to the second. The fixture does the
// reverse, so it plays the remote side.
inline constexpr char kAgentSlot[] = "QUARN\\KLRR\\WARDEX";
inline constexpr char kPeerSlot[] = "QUARN\\KLRR\\SHARELINK";
inline constexpr char kTestMailslotKey[] = "SOFTWARE\\QUARN\\DAReridiv\\Wardex\\Mailslot";

// Reads the whole log afresh on each call and gives an empty string when the log cannot be opened,
// so a wait may poll it before the first trace line exists.
inline std::string ReadTraceLog() {
  std::ifstream in(platform::StateFolder() / "trace" / "wardex_test.log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The limit is counted in sleeps of 2 ms, not read from a clock, so a virtual clock does not
// affect it and slow conditions lengthen it. The condition runs many times and once more after the
// last sleep, so whatever it collects adds up.
inline bool WaitFor(const std::function<bool()>& condition, int timeout_ms = 5000) {
  for (int waited = 0; waited < timeout_ms; waited += 2) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

// One WriteFile makes one mailslot message. A failed ASSERT leaves just this helper, and the
// calling test runs on.
inline void WriteMessage(const std::string& slot, const std::vector<std::uint8_t>& bytes) {
  HANDLE file = CreateFileA(MailslotPath("", slot).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(file);
}

// Nothing is checked here, so tests can build pieces with an index or count that the receiver must
// refuse.
inline SubPacket Piece(DWORD id, DWORD index, DWORD count, std::string computer, std::vector<std::uint8_t> data) {
  SubPacket piece;
  piece.kind = kSubPacketData;
  piece.packet_id = id;
  piece.index = index;
  piece.count = count;
  piece.computer = std::move(computer);
  piece.data = std::move(data);
  return piece;
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class MailslotFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    trace_ = std::make_unique<tracekit::TraceBinding>();
    ASSERT_TRUE(platform::SetMachineComputerName("HOSA"));
    // The peer's slot has to exist before the transport sends, since a mailslot without a reader
    // cannot be opened for writing. The read time-out of 0 makes ReadFile return at once when no
    // message waits.
    peer_ = CreateMailslotA(MailslotPath("", kPeerSlot).c_str(), 0, 0, nullptr);
    ASSERT_NE(peer_, INVALID_HANDLE_VALUE);
  }
  // The transport goes first, while the peer's handle and the trace binding it was given by
  // reference still exist.
  void TearDown() override {
    connect_.reset();
    if (peer_ != INVALID_HANDLE_VALUE) CloseHandle(peer_);
  }
  void SetParameter(const char* name, DWORD value) {
    Registry key(HKEY_LOCAL_MACHINE, kTestMailslotKey, TRUE);
    ASSERT_TRUE(key.SetDword(name, value));
  }
  void Start() {
    connect_ = std::make_unique<MailslotConnect>(*trace_, kAgentSlot, kPeerSlot, kTestMailslotKey, kPlatformWindowsNt);
    ASSERT_EQ(connect_->state(), MailslotConnect::kReady);
  }
  // The piece must be one that EncodeSubPacket accepts, since its result is dereferenced directly.
  void Inject(const SubPacket& piece) { WriteMessage(kAgentSlot, *EncodeSubPacket(piece)); }
  // Every message the transport wrote to the peer so far, raw.
  std::vector<std::vector<std::uint8_t>>& PeerMessages() {
    // Reading takes a message out of the mailslot, so messages are gathered in written_ and each
    // call returns the full history.
    std::vector<std::uint8_t> buffer(kReadBufferSize);
    DWORD read = 0;
    while (ReadFile(peer_, buffer.data(), kReadBufferSize, &read, nullptr))
      written_.emplace_back(buffer.begin(), buffer.begin() + read);
    return written_;
  }
  std::vector<SubPacket> PeerPackets(WORD kind) {
    std::vector<SubPacket> out;
    for (const auto& message : PeerMessages()) {
      auto piece = DecodeSubPacket(message);
      if (piece && piece->kind == kind) out.push_back(*piece);
    }
    return out;
  }
  // Waits for at least this many since written_ was last cleared; tests that must rule out extra
  // packets compare the exact size afterwards.
  bool WaitForPeer(WORD kind, std::size_t count) {
    return WaitFor([&] { return PeerPackets(kind).size() >= count; });
  }

  // Declared first so that it is set up before the members below and destroyed after them.
  platform::testing::ScopedMachineRoot root_;
  std::unique_ptr<tracekit::TraceBinding> trace_;
  HANDLE peer_ = INVALID_HANDLE_VALUE;
  std::unique_ptr<MailslotConnect> connect_;
  std::vector<std::vector<std::uint8_t>> written_;
};

}  // namespace wardex::testing
