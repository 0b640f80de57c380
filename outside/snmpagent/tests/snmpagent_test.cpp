// The stand-in agent: its configuration cannot be bent by its values, the real
// snmpd answers sysDescr and the made-up rows, and both the library and the
// command stop it cleanly; however the command is stopped, no snmpd outlives it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/testing/child_process.h"
#include "loopback_udp.h"
#include "snmp_agent.h"

namespace snmpagent {
namespace {

using platform::testing::ScopedMachineRoot;

// Finds the bytes anywhere in the answer without parsing it, so a short needle can also match by
// chance inside other content. Give tag and length along with the value where that matters.
bool Contains(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// 1.3.6.1.4.1.32473.1.2.2.1.1.1.4.1, the maker's status row 1.
const std::vector<std::uint8_t> kStatusRowOid = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x81, 0xFD, 0x59,
                                                 0x01, 0x02, 0x02, 0x01, 0x01, 0x01, 0x04, 0x01};

// The expected text is compared whole, so a change in line order, spacing or the case of
// hexadecimal digits shows up here. The refused values then each break one check of ConfigText.
TEST(SnmpAgentConfig, WritesEveryRowAndRefusesValuesThatWouldChangeTheFile) {
  AgentConfig config{"public", "Test print server",
                     {OctetRow("1.3.6.1.4.1.32473.1.2.2.1.1.1.4.1", {0x40, 0x41, 0x00}),
                      IntegerRow("1.3.6.1.2.1.25.3.5.1.1.1", 3)}};
  std::string error;
  auto text = ConfigText(config, 1161, error);
  ASSERT_TRUE(text) << error;
  EXPECT_EQ(*text,
            "agentAddress udp:127.0.0.1:1161\n"
            "rocommunity public 127.0.0.1\n"
            "sysDescr Test print server\n"
            "override .1.3.6.1.4.1.32473.1.2.2.1.1.1.4.1 octet_str 0x404100\n"
            "override .1.3.6.1.2.1.25.3.5.1.1.1 integer 3\n");

  // The line breaks show what is at stake: written out unchecked, "1.3 integer 5\nrocommunity x"
  // would finish its row early and add an access line of its own.
  struct Case {
    const char* what;
    AgentConfig config;
  } cases[] = {
      {"line break in sysDescr", {"public", "x\nrwcommunity open", {}}},
      {"blank in the community", {"pub lic", "", {}}},
      {"empty community", {"", "", {}}},
      {"identifier with a letter", {"public", "", {IntegerRow("1.3.6.x", 1)}}},
      {"identifier with a blank", {"public", "", {IntegerRow("1.3 integer 5\nrocommunity x", 1)}}},
      {"empty identifier part", {"public", "", {IntegerRow("1..3", 1)}}},
  };
  for (const Case& c : cases) {
    std::string case_error;
    EXPECT_FALSE(ConfigText(c.config, 1161, case_error)) << c.what;
    EXPECT_FALSE(case_error.empty()) << c.what;
  }
}

// Covers both sides of each step: 127 is the last length that fits one byte, 128 the first that
// needs a count byte before it, and 256 the first of these that needs two length bytes.
TEST(SnmpAgentConfig, LengthsTakeTheShortAndLongForms) {
  EXPECT_EQ(EncodeLength(0), std::vector<std::uint8_t>{0x00});
  EXPECT_EQ(EncodeLength(127), std::vector<std::uint8_t>{0x7F});
  EXPECT_EQ(EncodeLength(128), (std::vector<std::uint8_t>{0x81, 0x80}));
  EXPECT_EQ(EncodeLength(256), (std::vector<std::uint8_t>{0x82, 0x01, 0x00}));
}

// Runs the real daemon through the library. Start returns only after sysDescr was answered, so the
// requests that follow need no waiting loop of their own.
TEST(SnmpAgentDaemon, AnswersSysDescrAndTheMadeUpRowsAndStops) {
  ScopedMachineRoot root;
  AgentConfig config{INKHOST_SNMP_COMMUNITY, "Stand-in print server",
                     {OctetRow("1.3.6.1.4.1.32473.1.2.2.1.1.1.4.1", {0x41, 0x00, 0x02, 0x12, 0x34})}};
  std::string error;
  auto agent = SnmpAgent::Start(root.path() / "agent", config, error);
  ASSERT_TRUE(agent) << error;
  EXPECT_TRUE(std::filesystem::exists(root.path() / "agent" / "snmpd.pid"));

  auto answer = agent->Exchange(SysDescrRequest(INKHOST_SNMP_COMMUNITY, 0x21));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[0], 0x30);
  EXPECT_TRUE(Contains(*answer, Bytes("Stand-in print server")));
  EXPECT_TRUE(Contains(*answer, {0xA2}));  // GetResponse

  answer = agent->Exchange(GetRequest(INKHOST_SNMP_COMMUNITY, 0x22, kStatusRowOid));
  ASSERT_TRUE(answer);
  // Tag 0x04 (octet string) and length 5 before the row's five bytes show that the value came back
  // whole, its zero byte included.
  EXPECT_TRUE(Contains(*answer, {0x04, 0x05, 0x41, 0x00, 0x02, 0x12, 0x34}));

  // Another community gets no answer at all (SNMPv1 drops it).
  EXPECT_FALSE(agent->Exchange(SysDescrRequest("other", 0x23), 300));

  agent->Stop();
  EXPECT_FALSE(agent->Running());
  // The agent keeps its port number after Stop, so this request goes to the old port, and silence
  // there shows that the daemon is gone.
  EXPECT_FALSE(agent->Exchange(SysDescrRequest(INKHOST_SNMP_COMMUNITY, 0x24), 300));
}

// ConfigText refuses the line break before Start opens snmpd.conf, so the missing file shows that
// the run never got as far as launching snmpd. The folder itself may exist by then.
TEST(SnmpAgentDaemon, RefusesABadConfigurationBeforeStartingAnything) {
  ScopedMachineRoot root;
  std::string error;
  auto agent = SnmpAgent::Start(root.path() / "agent", {"public", "two\nlines", {}}, error);
  EXPECT_FALSE(agent);
  EXPECT_NE(error.find("sysDescr"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root.path() / "agent" / "snmpd.conf"));
}

std::filesystem::path Tool() { return platform::testing::ToolBuildPath("snmpagent"); }

TEST(SnmpAgentCommand, RunsUntilSigtermAndWritesItsPort) {
  ScopedMachineRoot root;
  const auto folder = root.path() / "agent";
  const auto ready = root.path() / "ready";
  std::vector<std::string> args = {Tool().string(), folder.string(), "--sysdescr", "Command agent",
                                   "--octets", "1.3.6.1.4.1.32473.1.2.2.1.1.1.4.1", "4100021234",
                                   "--ready", ready.string()};
  // These pointers lead into the strings of args, so args must not change or go away before
  // posix_spawn has returned.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int port = 0;
  // Waits up to about 10 s (100 rounds of 100 ms). The command renames the finished file into
  // place, so a number read here is complete; until then port stays 0.
  for (int i = 0; i < 100 && port == 0; ++i) {
    std::ifstream in(ready);
    if (!(in >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GT(port, 0);
  // Sent straight from the test to the port in the ready file, which shows that the file names the
  // port snmpd really listens on.
  auto answer = ExchangeDatagram(static_cast<std::uint16_t>(port),
                                 GetRequest(INKHOST_SNMP_COMMUNITY, 0x31, kStatusRowOid), 2000);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(Contains(*answer, {0x04, 0x05, 0x41, 0x00, 0x02, 0x12, 0x34}));
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The command takes SIGTERM itself, stops snmpd and returns 0. Had the signal killed it,
  // WIFEXITED would be false.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A process as /proc/PID/stat tells it: its state, parent and start time.
struct ProcessStat {
  char state = '?';
  pid_t parent = 0;
  // In clock ticks since boot. Together with the process id it tells a process from a later one
  // that was given the same id.
  unsigned long long start_time = 0;
};

std::optional<ProcessStat> ReadStat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The second field is the program name in parentheses, and the name may hold blanks and
  // parentheses itself. For "12 (a) b) S 1" the last ')' is the one that ends it, and the state
  // starts two characters further on.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  ProcessStat stat;
  fields >> stat.state >> stat.parent;
  std::string skipped;
  // State and parent were fields 3 and 4. Skipping 5 to 21 leaves the stream at field 22, the
  // start time.
  for (int field = 5; field < 22; ++field) fields >> skipped;
  fields >> stat.start_time;
  if (!fields) return std::nullopt;
  return stat;
}

// The children of a process, found by the parent in their stat.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // /proc also holds entries that are not processes; only names made of digits go on to stol.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    auto stat = ReadStat(pid);
    // A process can end between the listing and the reading. ReadStat then returns nothing and the
    // entry is passed over.
    if (stat && stat->parent == parent) children.push_back(pid);
  }
  return children;
}

// Whether the process that had this start time still runs (a zombie has ended).
bool StillRunning(pid_t pid, unsigned long long start_time) {
  auto stat = ReadStat(pid);
  // A different start time means the id has been reused, so the process asked about has ended.
  return stat && stat->start_time == start_time && stat->state != 'Z';
}

// The command stopped as a closed terminal stops it (SIGHUP to its whole
// process group, snmpd included, which takes SIGHUP as "read the
// configuration again"), or killed alone as a time-out or the out-of-memory
// killer kills it: either way its snmpd ends with it.
TEST(SnmpAgentCommand, LeavesNoSnmpdHoweverItIsStopped) {
  struct Case {
    const char* what;
    int signal;
    bool whole_group;
  } cases[] = {
      {"SIGHUP to its process group", SIGHUP, true},
      {"SIGKILL to the command alone", SIGKILL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedMachineRoot root;
    const auto ready = root.path() / "ready";
    std::vector<std::string> args = {Tool().string(), (root.path() / "agent").string(), "--ready", ready.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the command the leader of a new group whose id is its own process id. A signal
    // to -agent then reaches the command and its snmpd, but not the test runner.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t agent = -1;
    const int spawned = posix_spawn(&agent, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);
    for (int i = 0; i < 100 && !std::filesystem::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Safe to look only now: the ready file is written after snmpd has answered, so the daemon is
    // already a child of the command.
    const std::vector<pid_t> children = ChildrenOf(agent);
    // Taken before the signal is sent, because the start time is needed later to recognise this
    // very process.
    std::optional<ProcessStat> snmpd = children.size() == 1 ? ReadStat(children[0]) : std::nullopt;
    if (!std::filesystem::exists(ready) || !snmpd) {
      // FAIL leaves the test function at once, so the whole group is killed and the command reaped
      // first; otherwise both could go on running after the test.
      kill(-agent, SIGKILL);
      waitpid(agent, nullptr, 0);
      FAIL() << "the command did not get ready with one child, its snmpd (" << children.size() << " children)";
    }
    const pid_t snmpd_pid = children[0];

    kill(c.whole_group ? -agent : agent, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(agent, &status, 0), agent);
    bool ended = false;
    // After SIGKILL the command cannot stop its daemon. The kernel sends snmpd SIGTERM when its
    // parent goes, and snmpd may still need a moment after waitpid has returned, hence up to about
    // 10 s of polling.
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = !StillRunning(snmpd_pid, snmpd->start_time);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(ended) << "snmpd (process " << snmpd_pid << ") outlived the command";
    // Clears away a surviving daemon, so that a failed case does not leave it running.
    if (!ended) kill(snmpd_pid, SIGKILL);
    // A command killed by SIGKILL has no exit code to check. After SIGHUP it must have ended in
    // its orderly way, with 0.
    if (c.signal != SIGKILL) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the command ended with status " << status;
    }
  }
}

// Wrong usage ends with 2 and the usage text, a bad value with 1 and its reason. "1.3.x" passes
// the command's own parsing and is refused only by ConfigText, when the agent is started; "-1"
// lies below the accepted range, which begins at 0.
TEST(SnmpAgentCommand, RefusesBadArgumentsWithAReason) {
  ScopedMachineRoot root;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* words;
  } cases[] = {
      {{}, 2, "usage"},
      {{(root.path() / "a").string(), "--octets", "1.3.6", "4G"}, 1, "hexadecimal"},
      {{(root.path() / "a").string(), "--octets", "1.3.6", "123"}, 1, "hexadecimal"},
      {{(root.path() / "a").string(), "--integer", "1.3.6", "-1"}, 1, "integer"},
      {{(root.path() / "a").string(), "--integer", "1.3.x", "1"}, 1, "object identifier"},
      {{(root.path() / "a").string(), "--sysdescr"}, 2, "usage"},
      {{(root.path() / "a").string(), "--bogus"}, 2, "usage"},
  };
  for (const Case& c : cases) {
    auto run = platform::testing::RunProgram(Tool(), c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.words), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace snmpagent
