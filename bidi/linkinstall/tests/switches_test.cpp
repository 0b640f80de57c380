/*
 * Checks how a switch string becomes a SetupState: splitting into tokens, applying each token,
 * then checking and completing the combination for the chosen action. Most tests go through
 * SwitchRun, which runs the three steps in order and keeps the state, the log and one success flag
 * per step. The tokeniser and the provider list are also tested directly, with tables of inputs.
 * Rejections are recognised by their log lines, so the message texts are part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/testing/child_process.h"
#include "setup/setup_state.h"
#include "switches/switch_combinations.h"
#include "switches/switch_parser.h"
#include "switches/switch_tokeniser.h"
#include "tests/log_reading.h"

namespace linkinstall {
namespace {

using State = ComponentState;
constexpr State kOn = State::kOn, kOff = State::kOff, kNC = State::kNotChanged;

// GetTempPathA ends the path with a backslash, so callers append a file name directly.
std::string TempFolder() {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  return folder;
}

// Tokenises, parses and checks the combinations as the driver's phases 4 and
// 5 do; the log goes to a file of the machine root.
struct SwitchRun {
  SetupState state;
  SetupLog log;
  bool tokens_ok = false;
  bool parsed = false;
  bool combined = false;

  // With open_log the log is already open when parsing starts, and a log keeps its first file, so
  // "/Log=" cannot redirect it. Tests of the log switch and the marker pass false.
  explicit SwitchRun(const std::string& switches, bool open_log = true) {
    if (open_log) log.Open(TempFolder() + "run.log");
    const auto tokens = ParseSwitchString(switches);
    tokens_ok = tokens.has_value();
    if (!tokens_ok) {
      log.Write("Invalid startup parameters #1.");
      // ParseSwitches is not reached on this path, so the error flag has to be set here.
      state.errors.switches = TRUE;
    } else {
      parsed = ParseSwitches(*tokens, switches, state, log);
    }
    // Runs even when an earlier step failed, so one string can log two reasons: "/Act=xx" gives #2
    // for the value and then #4 for the action still not set.
    combined = CheckSwitchCombinations(state, log);
  }
  std::string Logged() const { return testing::ReadMachineFile(log.path()); }
};

// An empty optional means a malformed string, while an empty list is a valid result for a string
// without switches. A tab is skipped in an otherwise blank string, yet inside a token it stays
// part of that token.
TEST(Tokeniser, SplitsOnBlanksAndKeepsQuotedStretches) {
  const struct {
    const char* input;
    bool valid;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", true, {}},
      {"   \t ", true, {}},
      {"/Act=In /KLP=A:On", true, {"/Act=In", "/KLP=A:On"}},
      {"  /Act=In    /Agt=On  ", true, {"/Act=In", "/Agt=On"}},
      {"/AN=\"a b\" /Act=Un", true, {"/AN=\"a b\"", "/Act=Un"}},
      {"/AN=\"a b\"x /Act=Un", false, {}},  // the token ends at the quote; "x" lacks its slash
      {"/Dir=\"C:\\Program Files\\X\"", true, {"/Dir=\"C:\\Program Files\\X\""}},
      {"/AN=\"ab\"", true, {"/AN=\"ab\""}},  // no blank: the token runs to the end
      {"/Act=In\t/Agt=On", true, {"/Act=In\t/Agt=On"}},  // only blanks separate
      {"/AN=\"a b", false, {}},
      {"Act=In", false, {}},
      {"/Act=In Agt=On", false, {}},
  };
  for (const auto& c : cases) {
    const auto tokens = ParseSwitchString(c.input);
    ASSERT_EQ(tokens.has_value(), c.valid) << c.input;
    // The tokens are compared for valid rows only, since a rejected string has no list to
    // dereference.
    if (c.valid) {
      EXPECT_EQ(*tokens, c.tokens) << c.input;
    }
  }
}

TEST(Switches, DefaultsOfAMinimalInstall) {
  platform::testing::ScopedMachineRoot root;
  SwitchRun run("/Act=In /KLP=A:On /AN=\"My App\"");
  ASSERT_TRUE(run.parsed && run.combined);
  EXPECT_EQ(run.state.action, SetupAction::kInstall);
  EXPECT_TRUE(run.state.force);
  EXPECT_TRUE(run.state.replacePortMonitor);
  EXPECT_TRUE(run.state.replaceLanguageMonitor);
  // This is the one replacement flag that starts out false; the port and language monitor flags
  // start out true.
  EXPECT_FALSE(run.state.replaceW2kLanguageMonitor);
  EXPECT_EQ(run.state.requested.agent, kNC);
  EXPECT_EQ(run.state.requested.networkProvider, kNC);
  // "A:On" sets all six providers, whereas the agent and the network provider, which have switches
  // of their own, stay at "not changed".
  EXPECT_EQ(run.state.requested.providers, (std::array<State, 6>{kOn, kOn, kOn, kOn, kOn, kOn}));
  EXPECT_EQ(run.state.appName, "My App");
  EXPECT_FALSE(run.state.requested.ipxHop.has_value());
  EXPECT_EQ(run.state.resultWindow, 0u);
  EXPECT_FALSE(run.state.errors.switches);
}

// Each row: a switch string and the log line that names why it fails. Phase 5
// runs after a failed phase 4, so further lines may follow.
TEST(Switches, RejectedStringsNameTheirReason) {
  // The number in the message tells the step: #1 is the tokeniser, #2 a token the parser rejects,
  // #3 a missing or empty application name on an install or removal, #4 no valid action. Names and
  // values are matched by case, so "in" and "on" fail.
  platform::testing::ScopedMachineRoot root;
  const struct {
    const char* switches;
    const char* line;
  } cases[] = {
      {"", "Invalid startup parameters #4."},
      {"/Act=in /KLP=A:On /AN=\"x\"", "Invalid startup parameters #2."},
      {"Act=In", "Invalid startup parameters #1."},
      {"/Act=In /AN=\"x y", "Invalid startup parameters #1."},
      {"/Act=In /Bogus=1", "Invalid startup parameters #2."},
      {"/Act=In /KLP=IP:on /AN=\"x\"", "Invalid startup parameters #2."},
      {"/Act=In /KLP=A:Maybe /AN=\"x\"", "Invalid startup parameters #2."},
      {"/Act=In /KLP=LPT:On,FOO:On /AN=\"x\"", "Invalid startup parameters #2."},
      {"/Act=In /IPXHop=16 /KLP=A:On /AN=\"x\"", "Invalid startup parameters #2."},
      {"/Act=In /IPXHop=-1 /KLP=A:On /AN=\"x\"", "Invalid startup parameters #2."},
      {"/Act=In /IPXHop=x /KLP=A:On /AN=\"x\"", "Invalid startup parameters #2."},
      {"/Act=Ch /Ret=WM:12", "Invalid startup parameters #2."},
      {"/Act=Ch /Ret=WM:;4c8", "Invalid startup parameters #2."},
      {"/Act=Ch /Ret=WM:12;", "Invalid startup parameters #2."},
      {"/Act=Ch /Ret=12;4c8", "Invalid startup parameters #2."},
      {"/Act=Ch /Ret=WM:123456789;4c8", "Invalid startup parameters #2."},
      {"/Act=Ch /Dir=C:\\X", "Invalid startup parameters #2."},
      {"/Act=Ch /Log=x.log", "Invalid startup parameters #2."},
      {"/Act=Ch /Agt=on", "Invalid startup parameters #2."},
      {"/Act=Ch /Force=y", "Invalid startup parameters #2."},
      {"/Act=Ch /AN=x", "Invalid startup parameters #2."},
      {"/Act=Ch /AN=", "Invalid startup parameters #2."},
      {"/Act=In /AN=\"x\"", "/KLP is not specified."},
      {"/Act=In /KLP=A:On", "Invalid startup parameters #3."},
      {"/Act=Un /AN=\"\"", "Invalid startup parameters #3."},
  };
  for (const auto& c : cases) {
    // Each row opens the same run.log again, which empties it, so the text read below belongs to
    // this row alone.
    SwitchRun run(c.switches);
    EXPECT_TRUE(run.state.errors.switches) << c.switches;
    const std::string logged = run.Logged();
    // The appended line end makes the match reach the end of the log line, while the search still
    // allows other lines around it.
    EXPECT_NE(logged.find(std::string(c.line) + "\r\n"), std::string::npos) << c.switches << "\n" << logged;
  }
}

TEST(Switches, ParsingStopsAtTheFirstRejectedToken) {
  platform::testing::ScopedMachineRoot root;
  // The first token is applied and stays applied. The second is rejected without touching the
  // agent's state, and the third is never reached, so the network provider keeps its initial
  // value.
  SwitchRun run("/Agt=On /Agt=Maybe /PtP=Off");
  EXPECT_FALSE(run.parsed);
  EXPECT_EQ(run.state.requested.agent, kOn);
  EXPECT_EQ(run.state.requested.networkProvider, kNC);
}

TEST(Switches, ProviderValues) {
  const struct {
    const char* value;
    bool accepted;
    std::array<State, 6> providers;  // BASE ROOT LPT IP IPX SHARE
  } cases[] = {
      {"A:On", true, {kOn, kOn, kOn, kOn, kOn, kOn}},
      {"A:Off", true, {kOff, kOff, kOff, kOff, kOff, kOff}},
      {"A:NC", true, {kNC, kNC, kNC, kNC, kNC, kNC}},
      {"A:Maybe", false, {kNC, kNC, kNC, kNC, kNC, kNC}},
      {"", true, {kOn, kOff, kOn, kOff, kOn, kOff}},  // the starting states stay
      {"LPT:On,OTH:Off", true, {kOff, kOff, kOn, kOff, kOff, kOff}},
      {"OTH:On,IP:Off", true, {kOn, kOn, kOn, kOff, kOn, kOn}},
      {"IP:NC,OTH:On,OTH:Off", true, {kOn, kOn, kOn, kNC, kOn, kOn}},  // On wins anywhere
      {"IPX:Off,SHR:On", true, {kOn, kOff, kOn, kOff, kOff, kOn}},
      {"IP:on", false, {kOn, kOff, kOn, kOff, kOn, kOff}},
      {"LPT:Off,IPX:Of,IP:On", false, {kOn, kOff, kOff, kOff, kOn, kOff}},  // the first bad item ends
      {"TCP:On", false, {kOn, kOff, kOn, kOff, kOn, kOff}},
  };
  for (const auto& c : cases) {
    RequestedStates requested;
    // Alternating start states show which entries an item touched. "IPX:Off,SHR:On" changes only
    // the last two, while "LPT:On,OTH:Off" sets LPT and turns the five unnamed ones off. A
    // rejected named item leaves the items before it applied, but a rejected "A:" value sets all
    // six to "not changed".
    requested.providers = {kOn, kOff, kOn, kOff, kOn, kOff};
    EXPECT_EQ(ApplyProviderSwitch(c.value, requested), c.accepted) << c.value;
    EXPECT_EQ(requested.providers, c.providers) << c.value;
  }
}

TEST(Switches, ValuesThatAreRead) {
  platform::testing::ScopedMachineRoot root;
  {
    SwitchRun run("/Act=Ch /Ret=WM:00a1b2c3;4c8");
    ASSERT_TRUE(run.parsed);
    EXPECT_EQ(run.state.resultWindow, 0x00A1B2C3u);
    EXPECT_EQ(run.state.resultMessage, 0x4C8u);
  }
  {
    // The largest 8-digit window value fits, and reading the message number stops at the first
    // character that is not a hex digit, so "400trailing" gives 0x400.
    SwitchRun run("/Act=Ch /Ret=WM:FFFFFFFF;400trailing");
    ASSERT_TRUE(run.parsed);
    EXPECT_EQ(run.state.resultWindow, 0xFFFFFFFFu);
    EXPECT_EQ(run.state.resultMessage, 0x400u);
  }
  // The hop count is read as std::stoi reads it: leading white space and a plus sign are accepted
  // and text after the digits is ignored, so "4x" gives 4. The tab reaches the parser because only
  // blanks separate tokens. The valid range is 0 to 15.
  for (const char* hop : {"0", "15", "\t7", "+3", "4x"}) {
    SwitchRun run(std::string("/Act=Ch /IPXHop=") + hop);
    ASSERT_TRUE(run.parsed) << hop;
    EXPECT_EQ(run.state.requested.ipxHop, std::stoi(hop)) << hop;
  }
  {
    // "/Force=N" and "/RepW2KLM=Y" each reverse a default, so these checks fail if either switch
    // is ignored. The quotes are not part of the stored folder and name.
    SwitchRun run("/Act=In /KLP=A:On /Dir=\"C:\\Program Files\\Quarn\" /AN=\"a b\" /Force=N /RepW2KLM=Y");
    ASSERT_TRUE(run.parsed && run.combined);
    EXPECT_EQ(run.state.dirSwitch, "C:\\Program Files\\Quarn");
    EXPECT_EQ(run.state.appName, "a b");
    EXPECT_FALSE(run.state.force);
    EXPECT_TRUE(run.state.replaceW2kLanguageMonitor);
  }
}

TEST(Switches, ActionsCompleteTheSwitches) {
  platform::testing::ScopedMachineRoot root;
  {
    // A removal overrides what the switches asked for: of the six providers only BASE and ROOT
    // keep On, the other four become "not changed", and the hop count, the folder and both monitor
    // replacements are cleared.
    SwitchRun run("/Act=Un /KLP=A:On /IPXHop=3 /Dir=\"C:\\X\" /AN=\"App\"");
    ASSERT_TRUE(run.parsed && run.combined);
    EXPECT_EQ(run.state.requested.providers, (std::array<State, 6>{kOn, kOn, kNC, kNC, kNC, kNC}));
    EXPECT_FALSE(run.state.requested.ipxHop.has_value());
    EXPECT_FALSE(run.state.replacePortMonitor);
    EXPECT_FALSE(run.state.replaceLanguageMonitor);
    EXPECT_TRUE(run.state.dirSwitch.empty());
  }
  {
    // A change drops the folder as a removal does, but keeps the hop count.
    SwitchRun run("/Act=Ch /Dir=\"C:\\X\" /IPXHop=3");
    ASSERT_TRUE(run.parsed && run.combined);  // no application name needed
    EXPECT_TRUE(run.state.dirSwitch.empty());
    EXPECT_EQ(run.state.requested.ipxHop, 3);
  }
}

// The strings that the status window and the preferences dialog build.
TEST(Switches, CallersStringsParse) {
  platform::testing::ScopedMachineRoot root;
  const char* cases[] = {
      "/Act=Ch /KLP=A:NC /Agt=On /Ret=WM:0001002a;4c8",
      "/Act=Ch /KLP=A:NC /Agt=Off /Ret=WM:0001002a;4c8",
      "/Act=In /KLP=LPT:On,IP:On,IPX:On,SHR:On,OTH:NC /Agt=NC /PtP=NC /AN=\"Quarn Inkvigil\" /Ret=WM:00000abc;4c8",
      "/Act=Un /AN=\"Quarn Inkvigil\" /Force=Y",
  };
  // A failure here means that the parser no longer accepts a string its callers send; the log
  // printed with it names the reason.
  for (const char* switches : cases) {
    SwitchRun run(switches);
    EXPECT_TRUE(run.parsed && run.combined) << switches << "\n" << run.Logged();
  }
}

TEST(Switches, LogSwitchAndMarkerOpenTheFirstLogOnly) {
  platform::testing::ScopedMachineRoot root;
  const std::string temp = TempFolder();
  {
    // The second "/Log=" is accepted by the parser but has no effect, and its file is not even
    // created.
    SwitchRun run("/Act=Ch /Log=\"" + temp + "a.log\" /Log=\"" + temp + "b.log\"", false);
    EXPECT_TRUE(run.parsed);
    EXPECT_EQ(run.log.path(), temp + "a.log");
    const std::string logged = run.Logged();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(logged.rfind("linkinstall logging started.\r\nStartup parameters are:\r\n\t/Act=Ch /Log=", 0), 0u)
        << logged;
    EXPECT_EQ(GetFileAttributesA((temp + "b.log").c_str()), INVALID_FILE_ATTRIBUTES);
  }
  {
    // This block has to come before the marker is created, because the marker then stays for the
    // rest of the test.
    SwitchRun run("/Act=Ch", false);
    EXPECT_FALSE(run.log.IsOpen());  // no marker, no log
  }
  HANDLE marker = CreateFileA((temp + "linkinstallInstLog.On").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(marker, INVALID_HANDLE_VALUE);
  CloseHandle(marker);
  {
    SwitchRun run("/Act=xx", false);  // the marker log opens also when the parsing failed
    EXPECT_EQ(run.log.path(), temp + "linkinstallInstLog.txt");
    // The whole text is compared: a log opened through the marker lacks the "logging started"
    // heading that "/Log=" writes, and it still holds the parser's message.
    EXPECT_EQ(run.Logged(), "Invalid startup parameters #2.\r\nInvalid startup parameters #4.\r\n");
  }
  {
    SwitchRun run("/Act=Ch /Log=\"" + temp + "c.log\"", false);
    EXPECT_EQ(run.log.path(), temp + "c.log");  // "/Log=" comes first
  }
}

}  // namespace
}  // namespace linkinstall
