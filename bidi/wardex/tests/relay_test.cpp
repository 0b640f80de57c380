// Two machine roots on loopback, HOSTA (127.0.0.2) running wardexnt and the
// router stand-in, HOSTB (127.0.0.3) running sharelink, every mailslot
// datagram between them passing a lossy netrelay (127.0.0.4): requests are
// answered at most once, and every answer is the one the router gave.
#include <gtest/gtest.h>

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
#include "platform/host_table.h"
#include "platform/machine_root.h"
#include "platform/network_address.h"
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
        for (int i = 0; i < 500 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
          Sleep(10);
        DeleteService(service);
        CloseServiceHandle(service);
      }
      CloseServiceHandle(manager);
    }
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

  static constexpr const char* kRelay = "127.0.0.4";
  platform::testing::ScopedMachineRoot root_b_;  // made first, so that root A is the one in force
  platform::testing::ScopedMachineRoot root_a_holder_;
  std::filesystem::path root_a_;
  std::uint16_t base_port_ = 0;
  std::unique_ptr<platform::testing::BackgroundProgram> relay_;
};

TEST_F(RelayTest, RequestsThroughALossyRelayAreAnsweredAtMostOnceAndCorrectly) {
  StartRelay({"--loss", "30", "--duplicate", "10", "--reorder", "10", "--seed", "11"});
  StartAgent();
  const std::string target = "UFName:Desk Printer";
  const std::regex reply(R"(id=(\d+) command=33 param=(-?\d+) data=([0-9a-f]*)\n)");
  int answered = 0, unanswered = 0;
  const int requests = 200;
  for (int id = 1; id <= requests; ++id) {
    const std::string data = "request " + std::to_string(id);
    const std::string output = Sharelink({"request", "--server", "HOSTA", "--share", "prn1", "--command", "33",
                                          "--data", Hex(data), "--id", std::to_string(id), "--wait", "3000"});
    if (output == "no reply\n") {
      ++unanswered;
      continue;
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_match(output, match, reply)) << output;
    // The router echoes the request's data: the target, then the client's data.
    const std::string router_data = Hex(std::string(1, static_cast<char>(target.size())) + target) +
                                    Hex(std::string{static_cast<char>(data.size()), 0}) + Hex(data);
    EXPECT_EQ(match[1].str(), std::to_string(id));
    EXPECT_EQ(match[2].str(), std::to_string(router_data.size() / 2));
    EXPECT_EQ(match[3].str(), router_data) << id;
    ++answered;
  }
  // No request reached the router twice, although its pieces were repeated.
  const std::string requests_log = ReadRouterLog("requests.log");
  for (int id = 1; id <= requests; ++id) {
    const std::string needle = Hex("request " + std::to_string(id)) + "\n";
    std::size_t count = 0;
    for (auto at = requests_log.find(needle); at != std::string::npos; at = requests_log.find(needle, at + 1)) ++count;
    EXPECT_LE(count, 1u) << id;
  }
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

}  // namespace
}  // namespace wardex::testing
