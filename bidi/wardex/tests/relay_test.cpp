// Two machine roots on loopback, HOSTA (127.0.0.2) running wardexnt and the
// router stand-in, HOSTB (127.0.0.3) running sharelink, every mailslot
// datagram between them passing a lossy netrelay (127.0.0.4): requests are
// answered at most once, and every answer is the one the router gave.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "core/agent_main.h"
#include "core/agent_payload.h"
#include "mailslot/mailslot_connect.h"
#include "platform/host_table.h"
#include "platform/machine_root.h"
#include "platform/network_address.h"
#include "platform/services/internal/service_table.h"
#include "platform/services/services.h"
#include "platform/spooler/spooler.h"
#include "platform/system_info.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "demo_printer.h"
#include "router_process.h"

namespace wardex::testing {
namespace {

using platform::testing::RunProgram;

// Polls every 10 ms, up to timeout_ms, for the condition to hold; whether it did.
bool WaitUntil(int timeout_ms, const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(10);
  }
  return true;
}

std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) out += {kDigits[c >> 4], kDigits[c & 15]};
  return out;
}

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_a_ = platform::MachineRoot();
    base_port_ = static_cast<std::uint16_t>(20000 + (getpid() % 400) * 100);
    platform::testing::InstallBuiltModules();
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
    ASSERT_TRUE(platform::SetMachineComputerName("HOSTA"));
    ASSERT_TRUE(platform::SetMachineAddress("127.0.0.2"));
    ASSERT_TRUE(platform::SetMailslotBasePort(base_port_));
    const auto folder = root_a_ / "drive_c" / "Program Files" / "Quarn";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(platform::SystemFolder() / "KLRR", folder / "KLRR.EXE");
    Registry(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey, TRUE).SetString("EXEPath", "C:\\Program Files\\Quarn\\KLRR.EXE");
    {
      Registry mailslot(HKEY_LOCAL_MACHINE, stacklayout::kAgentMailslotKey, TRUE);
      mailslot.SetDword("MailslotAckTimeout", 250);
      mailslot.SetDword("MailslotWriteRetryNumber", 6);
      mailslot.SetDword("MailslotReadTimeout", 50);
    }
    ASSERT_TRUE(AddDemoPrinter("Desk Printer", "LPT2:", "prn1"));
    ASSERT_EQ(platform::AddHost("HOSTB", root_b_.path(), kRelay), ERROR_SUCCESS);
    InRootB([&] {
      ASSERT_TRUE(platform::SetMachineComputerName("HOSTB"));
      ASSERT_TRUE(platform::SetMachineAddress("127.0.0.3"));
      ASSERT_TRUE(platform::SetMailslotBasePort(base_port_));
      ASSERT_EQ(platform::AddHost("HOSTA", root_a_, kRelay), ERROR_SUCCESS);
    });
  }
  void TearDown() override {
    if (SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
      if (SC_HANDLE service = OpenServiceA(manager, "Wardex", SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS status{};
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        // The next test binds the same ports: the agent is gone before it starts.
        WaitUntil(60000, [&] {
          return !QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED;
        });
        DeleteService(service);
        CloseServiceHandle(service);
      }
      CloseServiceHandle(manager);
    }
    if (manager_) CloseServiceHandle(manager_);
    relay_.reset();
  }
  void InRootB(const std::function<void()>& steps) {
    platform::SetMachineRoot(root_b_.path());
    steps();
    platform::SetMachineRoot(root_a_);
  }
  void StartRelay(const std::vector<std::string>& dice) {
    std::vector<std::string> args = {"--address", kRelay, "--between", "127.0.0.2", "127.0.0.3",
                                     "--mailslot", "QUARN\\KLRR\\WARDEX", "--mailslot", "QUARN\\KLRR\\SHARELINK"};
    args.insert(args.end(), dice.begin(), dice.end());
    relay_.reset();
    std::filesystem::remove(root_a_ / "relay.log");  // a relay before it wrote one
    relay_ = std::make_unique<platform::testing::BackgroundProgram>(platform::testing::ToolBuildPath("netrelay"), args,
                                                                   root_a_ / "relay.log");
    ASSERT_TRUE(platform::testing::WaitForFile(root_a_ / "relay.log"));
  }
  void StartAgent() {
    auto run = RunProgram(platform::SystemFolder() / "wardexnt", {"-install"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, "Wardex", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(StartServiceA(service, 0, nullptr));
    SERVICE_STATUS status{};
    for (int i = 0; i < 2000 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_RUNNING; ++i)
      Sleep(10);
    ASSERT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
  // sharelink run in root B; its output.
  std::string Sharelink(const std::vector<std::string>& args) {
    std::string output;
    InRootB([&] { output = RunProgram(platform::testing::ModuleBuildFolder() / "sharelink", args).output; });
    return output;
  }

  // Asks for an echo of "request <id>" (command 33) and checks a reply against
  // the request and the router's echo; false when no reply came.
  bool AskForEcho(int id, int wait_ms = 3000) {
    static const std::regex reply(R"(id=(\d+) command=33 param=(-?\d+) data=([0-9a-f]*)\n)");
    const std::string target = "UFName:Desk Printer";
    const std::string data = "request " + std::to_string(id);
    const std::string output = Sharelink({"request", "--server", "HOSTA", "--share", "prn1", "--command", "33",
                                          "--data", Hex(data), "--id", std::to_string(id), "--wait",
                                          std::to_string(wait_ms)});
    if (output == "no reply\n") return false;
    std::smatch match;
    EXPECT_TRUE(std::regex_match(output, match, reply)) << output;
    if (match.empty()) return false;
    // The router echoes the request's data: the target, then the client's data.
    const std::string router_data = Hex(std::string(1, static_cast<char>(target.size())) + target) +
                                    Hex(std::string{static_cast<char>(data.size()), 0}) + Hex(data);
    EXPECT_EQ(match[1].str(), std::to_string(id));
    EXPECT_EQ(match[2].str(), std::to_string(router_data.size() / 2));
    EXPECT_EQ(match[3].str(), router_data) << id;
    return true;
  }
  // No echo request of ids 1..last reached the router twice, whatever pieces were repeated.
  void ExpectEachRequestReachedTheRouterAtMostOnce(int last) {
    const std::string requests_log = ReadRouterLog("requests.log");
    for (int id = 1; id <= last; ++id) {
      const std::string needle = Hex("request " + std::to_string(id)) + "\n";
      std::size_t count = 0;
      for (auto at = requests_log.find(needle); at != std::string::npos; at = requests_log.find(needle, at + 1)) ++count;
      EXPECT_LE(count, 1u) << id;
    }
  }
  SC_HANDLE OpenAgentService() {
    manager_ = manager_ ? manager_ : OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    return OpenServiceA(manager_, "Wardex", SERVICE_ALL_ACCESS);
  }
  static DWORD WaitForServiceState(SC_HANDLE service, DWORD state, SERVICE_STATUS& status) {
    for (int i = 0; i < 2000 && QueryServiceStatus(service, &status) && status.dwCurrentState != state; ++i) Sleep(10);
    return status.dwCurrentState;
  }

  static constexpr const char* kRelay = "127.0.0.4";
  platform::testing::ScopedMachineRoot root_b_;  // made first, so that root A is the one in force
  platform::testing::ScopedMachineRoot root_a_holder_;
  std::filesystem::path root_a_;
  std::uint16_t base_port_ = 0;
  std::unique_ptr<platform::testing::BackgroundProgram> relay_;
  SC_HANDLE manager_ = nullptr;
};

TEST_F(RelayTest, RequestsThroughALossyRelayAreAnsweredAtMostOnceAndCorrectly) {
  StartRelay({"--loss", "30", "--duplicate", "10", "--reorder", "10", "--seed", "11"});
  StartAgent();
  int answered = 0, unanswered = 0;
  const int requests = 200;
  for (int id = 1; id <= requests; ++id) (AskForEcho(id) ? answered : unanswered)++;
  ExpectEachRequestReachedTheRouterAtMostOnce(requests);
  EXPECT_GT(answered, requests / 2) << "answered " << answered << ", unanswered " << unanswered;
  RecordProperty("answered", answered);
  RecordProperty("unanswered", unanswered);
  std::printf("%d answered, %d without a reply\n", answered, unanswered);
}

TEST_F(RelayTest, AFloodOfUnfinishedPacketsLeavesTheAgentServing) {
  StartRelay({});
  StartAgent();
  const std::string flood = Sharelink({"request", "--server", "HOSTA", "--flood", "2000"});
  EXPECT_EQ(flood, "flooded 2000\n");
  const std::string output =
      Sharelink({"request", "--server", "HOSTA", "--share", "prn1", "--command", "18", "--id", "9", "--wait", "5000"});
  EXPECT_EQ(output.substr(0, 17), "id=9 command=18 p") << output;
}

// The agent's transport in this process, the client a real sharelink that is
// killed after its first pieces arrived: the half-received packet stays until
// the read-data time-out and then goes, and another client's request is taken
// meanwhile.
TEST_F(RelayTest, ASenderKilledInMidPacketLeavesARecordThatAgesOut) {
  constexpr DWORD kReadDataTimeout = 10000;  // room for a sanitized client run on a loaded machine
  Registry(HKEY_LOCAL_MACHINE, stacklayout::kAgentMailslotKey, TRUE).SetDword("MailslotReadDataTimeut", kReadDataTimeout);
  StartRelay({});
  tracekit::TraceBinding trace;
  MailslotConnect agent(trace, kAgentMailslot, kClientMailslot, stacklayout::kAgentMailslotKey, kPlatformWindowsNt);
  ASSERT_EQ(agent.state(), MailslotConnect::kReady);
  // 16,000 bytes in pieces of 18: about 890 messages, so the first is there long before the last.
  const std::string data(2 * 16000, 'a');
  bool mid_packet = false;
  std::string seen;  // what each attempt that missed saw
  auto killed = std::chrono::steady_clock::now();
  for (int attempt = 1; attempt <= 3 && !mid_packet; ++attempt) {
    if (attempt > 1) StartRelay({});
    std::unique_ptr<platform::testing::BackgroundProgram> sender;
    InRootB([&] {
      sender = std::make_unique<platform::testing::BackgroundProgram>(
          platform::testing::ModuleBuildFolder() / "sharelink",
          std::vector<std::string>{"request", "--server", "HOSTA", "--share", "prn1", "--command", "33", "--data", data,
                                   "--max-len", "40", "--id", std::to_string(attempt), "--wait", "60000"},
          root_b_.path() / "sender.out");
    });
    const bool arrived = WaitUntil(60000, [&] { return agent.ReceiveRecordCount() != 0; });
    // The relay goes with the sender, and with it the pieces it still held: on
    // a loaded machine the sender may have written its last piece before its
    // first one arrived, and they would complete the packet after all.
    relay_->Kill();
    sender->Kill();
    killed = std::chrono::steady_clock::now();
    // The agent's thread reads the pieces the relay forwarded before it ended.
    Sleep(1000);
    std::vector<ReceivedPacket> whole;
    const std::size_t records = agent.ReceiveRecordCount();
    mid_packet = records == 1 && !agent.TakeReceived(whole);
    if (!mid_packet) {
      seen += "attempt " + std::to_string(attempt) + ": " +
              (!arrived ? "no piece within 60 s, sender said: " + sender->Output()
                        : std::to_string(records) + " records, " + std::to_string(whole.size()) + " whole packets") +
              "\n";
      // A loaded machine may have let the whole packet through; it ages out and the run is repeated.
      WaitUntil(kReadDataTimeout + 30000, [&] { return agent.ReceiveRecordCount() == 0; });
    }
  }
  ASSERT_TRUE(mid_packet) << "the sender was never caught in mid-packet\n" << seen;
  StartRelay({});
  Sleep(300);
  std::vector<ReceivedPacket> received;
  EXPECT_FALSE(agent.TakeReceived(received));
  EXPECT_EQ(agent.ReceiveRecordCount(), 1u);

  EXPECT_EQ(Sharelink({"request", "--server", "HOSTA", "--share", "prn1", "--command", "18", "--id", "9", "--wait", "300"}),
            "no reply\n");
  // The request may still be passing the relay when its client has given up waiting.
  ASSERT_TRUE(WaitUntil(60000, [&] { return agent.TakeReceived(received); }));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].computer, "HOSTB");
  auto payload = DecodeAgentPayload(received[0].data);
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->id, 9u);
  EXPECT_EQ(payload->command, 18u);
  const auto since_kill = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
  EXPECT_GE(agent.ReceiveRecordCount(), 1u)
      << "the half-received packet is kept until its time-out; " << since_kill.count() << " ms after the kill";

  WaitUntil(kReadDataTimeout + 30000, [&] { return agent.ReceiveRecordCount() == 0; });
  EXPECT_EQ(agent.ReceiveRecordCount(), 0u) << "every record aged out";
  EXPECT_GE(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(kReadDataTimeout - 1000));
}

// Under a lossy relay, the router killed with requests pending and then the
// agent killed and restarted, with a client killed in mid-request between:
// every reply still matches its request, and no request reaches a router twice.
TEST_F(RelayTest, KillsOfTheRouterTheAgentAndAClientKeepTheEndToEndRule) {
  StartRelay({"--loss", "30", "--duplicate", "10", "--reorder", "10", "--seed", "12"});
  WriteRouterScript("[Command19]\nSilent=1\n");
  StartAgent();
  SC_HANDLE service = OpenAgentService();
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status{};
  int id = 0, answered = 0;
  for (int i = 0; i < 10; ++i) answered += AskForEcho(++id);

  // Requests the router keeps unanswered are pending when it dies.
  for (int pending = 100; pending < 103; ++pending)
    EXPECT_EQ(Sharelink({"request", "--server", "HOSTA", "--share", "prn1", "--command", "19", "--id",
                         std::to_string(pending), "--wait", "500"}),
              "no reply\n");
  const pid_t router = RunningRouterPid();
  ASSERT_NE(router, 0);
  kill(router, SIGKILL);
  for (int i = 0; i < 500 && RunningRouterPid() != 0; ++i) Sleep(10);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(AskForEcho(++id, 1000)) << "nobody routes request " << id;
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING) << "the agent runs on without its router";

  for (const auto& record : platform::services::ReadServiceTable())
    if (record.name == "Wardex" && record.pid > 0) kill(static_cast<pid_t>(record.pid), SIGKILL);
  EXPECT_EQ(WaitForServiceState(service, SERVICE_STOPPED, status), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, 1067u);
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  ASSERT_EQ(WaitForServiceState(service, SERVICE_RUNNING, status), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_NE(RunningRouterPid(), 0) << "a new router was started";

  {
    std::unique_ptr<platform::testing::BackgroundProgram> client;
    InRootB([&] {
      client = std::make_unique<platform::testing::BackgroundProgram>(
          platform::testing::ModuleBuildFolder() / "sharelink",
          std::vector<std::string>{"request", "--server", "HOSTA", "--share", "prn1", "--command", "33", "--data",
                                   std::string(2 * 4000, 'b'), "--max-len", "60", "--id", "200", "--wait", "60000"},
          root_b_.path() / "killed.out");
    });
    Sleep(20);
    client->Kill();
  }
  const int before_restart = answered;
  for (int i = 0; i < 25; ++i) answered += AskForEcho(++id);
  EXPECT_GT(answered - before_restart, 12) << "the restarted agent serves again";
  EXPECT_GT(before_restart, 5);
  ExpectEachRequestReachedTheRouterAtMostOnce(id);
  CloseServiceHandle(service);
}

}  // namespace
}  // namespace wardex::testing
