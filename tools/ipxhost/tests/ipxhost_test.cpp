// ipxhost as a user runs it: a machine root on a hub of the simulated
// internetwork with a scripted RIRO printer, each command a process of its
// own, its table or its refusal in words with a non-zero exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "internetwork.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace {

using ipxlink::network_testing::Internetwork;

constexpr char kPrinter[] =
    "station HUB:c0de 020000000030\n"
    "answer 2102 \"HBM\" = \"hbm\" FA 0F \"X QUARN Stelvar\" F6 07 \"Model 7\" FB 04 \"4.20\" 01 04 C0 00 02 07\n";
constexpr char kPath[] = "\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030";

class IpxhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    // Shorter waits for what never answers; DebugMode shows the labels.
    Registry key(HKEY_LOCAL_MACHINE, stacklayout::kIpxEnvKey, TRUE);
    key.SetDword("UcastTimeout", 300);
    key.SetDword("DebugMode", 1);
    ASSERT_TRUE(network_.StartHub("c0de", "0000C0DE")) << network_.Outputs();
    ASSERT_TRUE(network_.StartDevices("devices", kPrinter)) << network_.Outputs();
    network_.Join("c0de");
  }
  static platform::testing::ProgramRun Ipxhost(const std::vector<std::string>& args) {
    return platform::testing::RunProgram(platform::testing::ToolBuildPath("ipxhost"), args);
  }

  platform::testing::ScopedMachineRoot root_;
  Internetwork network_{root_.path() / "network"};
};

TEST_F(IpxhostTest, CommandsPrintTheirTables) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // each found in the output, in this order
  };
  const Case cases[] = {
      {{"discover", "Local"},
       {"IP              NETWORK AND NODE     NODE         PORT LABEL",
        "192.0.2.7       0000C0DE020000000030 020000000030      [Stelvar]=[RIRO:RWSN]X QUARN Stelvar(FirmV:4.20)"}},
      {{"connect", kPath},
       {"ADDRESS                       PROTOCOL  FLAGS", "0200000000300000000100000001  RIRO      RWSN"}},
      {{"deviceid", kPath}, {"ID      LENGTH  BYTES", "1       22      ", "TEXT    MDL:Model 7;MFG:QUARN;"}},
      // Data goes as it is; the printer answers anything that begins with "HBM".
      {{"send", kPath, "RIRO", "48424D00"}, {"SENT    4", "1       41      68626DFA0F5820515541524E", "TEXT    hbm"}},
  };
  for (const Case& c : cases) {
    const auto run = Ipxhost(c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args[0] << "\n" << run.output;
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      at = run.output.find(line, at);
      EXPECT_NE(at, std::string::npos) << c.args[0] << ": " << line << "\n" << run.output;
      if (at == std::string::npos) break;
    }
  }
}

TEST_F(IpxhostTest, RefusalsAreWordsWithANonZeroExit) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string words;
  };
  const Case cases[] = {
      {{"connect", "\\\\\\QUARN_IPX_Printers\\0000C0DE020000000099"}, 1, "no device for"},
      {{"send", kPath, "RIRO", "5"}, 2, "ipxhost send PATH PROTOCOL BYTES"},
      {{"send", kPath, "PIGEON", "50"}, 2, "ipxhost send PATH PROTOCOL BYTES"},
      {{"status", kPath, "SNMP"}, 1, "status request refused: the protocol carries no queries for this device (-3)"},
      {{"discover", "Local;"}, 1, "discovery not started: bad argument (-7)"},
      {{"discover"}, 2, "ipxhost discover KEY"},
      {{"print", kPath}, 2, "ipxhost connect PATH"},
  };
  for (const Case& c : cases) {
    const auto run = Ipxhost(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0] << "\n" << run.output;
    EXPECT_NE(run.output.find(c.words), std::string::npos) << c.args[0] << "\n" << run.output;
  }
}

// Every command takes the provider into a running machine: where there is
// none (a missing root, or a folder holding only a letter) it says so, exits
// 1 and writes nothing.
TEST(IpxhostWithoutAMachine, EveryCommandRefusesAndWritesNothing) {
  platform::testing::ScopedMachineRoot root;
  const std::string tool = platform::testing::ToolBuildPath("ipxhost").string();
  const std::string listing = "find there -printf '%P %y %s\\n' 2>/dev/null | sort";
  for (const char* folder : {":", "mkdir there && echo hi >there/letter.txt"}) {
    for (const char* command : {"connect PATH", "status PATH", "status PATH RIRO", "deviceid PATH",
                                "send PATH RIRO 48424D00", "discover Local"}) {
      SCOPED_TRACE(std::string(folder) + "; ipxhost " + command);
      // Fails the row (99) where the folder's listing changed.
      const auto run = platform::testing::RunProgram(
          "/bin/sh", {"-c", "cd \"$INKHOST_ROOT\" && rm -rf there && " + std::string(folder) + " && before=$(" +
                                listing + ") && INKHOST_ROOT=\"$PWD/there\" '" + tool + "' " + command +
                                "; s=$?; [ \"$(" + listing + ")\" = \"$before\" ] || s=99; exit $s"});
      EXPECT_EQ(run.exit_code, 1) << run.output;
      EXPECT_NE(run.output.find("ipxhost: there is no machine at '"), std::string::npos) << run.output;
      EXPECT_NE(run.output.find("/there': `machine create` makes one there"), std::string::npos) << run.output;
    }
  }
}

}  // namespace
