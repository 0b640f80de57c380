/*
 * Builds a fixture per case, plants registry values, a package ini or a monswap script, runs
 * component phases and checks the registry, the error flags and the log. The usual path is to fill
 * f.state.requested, mark the components kept, pick the ones to process and call ApplyComponents;
 * other tests call the phase that reads the package's selection or the installed state instead.
 * Several expectations rest on a planted value, which shows whether a phase wrote, kept or cleared
 * it. Fixtures are made inside the loops, so no row sees the registry of the one before.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/stacklayout/stacklayout.h"
#include "components/component_phases.h"
#include "components/router_routes.h"
#include "platform/clock.h"
#include "switches/result_word.h"
#include "tests/component_fixture.h"

namespace linkinstall {
namespace {

using platform::WindowsVersion;
using testing::ComponentFixture;
using testing::KeyExists;
using testing::ReadNumber;
using testing::ReadText;

const std::string kIplink = std::string(stacklayout::kProviderKey) + "\\iplink";

// Marks everything kept and processes the components given their requested states.
void Process(ComponentFixture& f, std::initializer_list<int> slots) {
  // The requested states have to be in f.state before this call; a later change is made on the
  // component's own state, as the tests that then switch something off do.
  MarkComponentsKept(*f.table, f.state);
  for (int slot : slots) f.table->at(slot).toProcess = TRUE;
}

TEST(Components, TableFollowsTheOperatingSystem) {
  const struct {
    WindowsVersion version;
    const char* agent;
    const char* companion;
  } cases[] = {
      {WindowsVersion::k95, "AGENT95", "LPT95"},   {WindowsVersion::k98, "AGENT95", "LPT95"},
      {WindowsVersion::kNt351, "AGENTNT", "LPTNT"}, {WindowsVersion::kNt4, "AGENTNT", "LPTNT"},
      {WindowsVersion::k2000, "AGENTNT", "LPTW2K"},
  };
  for (const auto& c : cases) {
    ComponentFixture f(c.version);
    ASSERT_TRUE(f.table);
    EXPECT_EQ(f.table->at(kSlotAgent).name, c.agent);
    EXPECT_EQ(f.table->at(kSlotLptCompanion).name, c.companion);
    EXPECT_EQ(f.table->at(kSlotPtp).folder, "PtP");
    EXPECT_EQ(f.table->at(kSlotRoot).folder, "");
  }
  ComponentFixture f(WindowsVersion::kNt4);
  f.state.osCode = 7;
  // The fixture was built with a known code, so the table is built a second time here to meet the
  // unknown code 7.
  EXPECT_FALSE(ComponentTable::Build(f.state, testing::kMonswapPath));
  EXPECT_TRUE(f.state.errors.osUnsupported);
}

// A provider switched off loses its route, and its values are written all the same.
TEST(Components, ProviderSwitchedOffLosesItsRouteButKeepsItsValues) {
  ComponentFixture f(WindowsVersion::kNt4);
  f.state.requested.providers[kIp] = ComponentState::kOn;
  Process(f, {kSlotIp});
  ASSERT_TRUE(ApplyComponents(*f.table, f.state));
  EXPECT_EQ(ReadText(stacklayout::kRouterKey, "KLP01"), "iplink");
  EXPECT_TRUE(f.table->at(kSlotIp).present);

  // A planted 99 that turns back into 10 shows that the values are written even while the provider
  // goes off.
  testing::WriteNumber(kIplink, "BroadLimit", 99);
  f.table->at(kSlotIp).state = ComponentState::kOff;
  ASSERT_TRUE(ApplyComponents(*f.table, f.state));
  EXPECT_FALSE(FindRouterRoute("iplink"));
  EXPECT_FALSE(f.table->at(kSlotIp).present);
  EXPECT_EQ(ReadNumber(kIplink, "BroadLimit"), 10u);
  EXPECT_EQ(ReadText(kIplink, "Path"), std::string(testing::kProtectedTarget) + "\\iplink.DLL");
}

TEST(Components, RoutesTakeTheFirstFreeNumberAndFailWhenAllAreTaken) {
  ComponentFixture f(WindowsVersion::kNt4);
  testing::WriteText(stacklayout::kRouterKey, "KLP01", "LPT");
  testing::WriteText(stacklayout::kRouterKey, "KLP02", "");
  testing::WriteText(stacklayout::kRouterKey, "klp03", "IPX");  // not a route name
  // KLP01 is taken and KLP02 exists with an empty text, which counts as free, so SHARE goes there.
  ASSERT_TRUE(AddRouterRoute("SHARE", f.state));
  EXPECT_EQ(ReadText(stacklayout::kRouterKey, "KLP02"), "SHARE");
  EXPECT_FALSE(FindRouterRoute("IPX"));

  // Takes all the numbers from 01 to 99, overwriting the routes above, so that the next provider
  // finds none free.
  for (int number = 1; number <= 99; ++number) {
    char name[8];
    std::snprintf(name, sizeof name, "KLP%02d", number);
    testing::WriteText(stacklayout::kRouterKey, name, "other");
  }
  f.state.requested.providers[kIpx] = ComponentState::kOn;
  Process(f, {kSlotIpx});
  EXPECT_FALSE(ApplyComponents(*f.table, f.state));
  EXPECT_TRUE(f.state.errors.internal);
  EXPECT_FALSE(f.table->at(kSlotIpx).present);
  EXPECT_NE(f.Log().find("Too many KLProviders.\r\n"), std::string::npos);
  EXPECT_EQ(ReadText(stacklayout::kRouterKey, "KLP00"), "<none>");
}

TEST(Components, HopsAreWrittenOnlyWhenGiven) {
  ComponentFixture f(WindowsVersion::kNt4);
  const std::string env = std::string(stacklayout::kIpxEnvKey);
  testing::WriteNumber(env, "Hops", 3);
  Process(f, {kSlotIpx});
  ASSERT_TRUE(ApplyComponents(*f.table, f.state));
  // No hop count was requested, so the planted 3 survives while the other values are written.
  EXPECT_EQ(ReadNumber(env, "Hops"), 3u);
  EXPECT_EQ(ReadText(env, "IWversion"), "5.05");
  EXPECT_EQ(ReadText(stacklayout::kIpxKey, "ID01"), "\\\\\\QUARN_IPX_PRINTERS\\");

  f.state.requested.ipxHop = 7;
  Process(f, {kSlotIpx});
  ASSERT_TRUE(ApplyComponents(*f.table, f.state));
  EXPECT_EQ(ReadNumber(env, "Hops"), 7u);
}

// The package's selection, after the operating-system rules.
TEST(Components, SelectionFollowsThePackageAndTheSystem) {
  // In these rows LPT needs both replacement flags and a system other than NT 3.51, and PTP needs
  // 95 or 98; the package asks for both each time.
  const struct {
    WindowsVersion version;
    BOOL replaceLanguageMonitor;
    BOOL replacePortMonitor;
    bool lpt;
    bool ptp;
  } cases[] = {
      {WindowsVersion::kNt4, TRUE, TRUE, true, false},   // PTP = 1 installs no PtP files on NT
      {WindowsVersion::k98, TRUE, TRUE, true, true},
      {WindowsVersion::k95, FALSE, TRUE, false, true},   // /RepLF=N: no LPT or LPT95 files
      {WindowsVersion::kNt4, TRUE, FALSE, false, false},  // /RepPM=N
      {WindowsVersion::kNt351, TRUE, TRUE, false, false},
  };
  for (const auto& c : cases) {
    ComponentFixture f(c.version);
    CreateDirectoryA("C:\\Pkg\\Etc", nullptr);
    // IPX=maybe doesn't count as chosen, and the later lpt=0, the same key in other letters,
    // doesn't undo LPT=1.
    ASSERT_TRUE(testing::WriteMachineFile("C:\\Pkg\\Etc\\KLAPI.ini",
                                          "[Components]\r\nLPT=1\r\nPTP=1\r\nIP=0\r\nIPX=maybe\r\nlpt=0\r\n"));
    f.state.sourceDir = "C:\\Pkg";
    f.state.replaceLanguageMonitor = c.replaceLanguageMonitor;
    f.state.replacePortMonitor = c.replacePortMonitor;
    MarkComponentsKept(*f.table, f.state);
    // Set beforehand so that IP=0 is seen to clear it.
    f.table->at(kSlotIp).inIniList = TRUE;
    ASSERT_TRUE(ReadComponentSelection(*f.table, f.state));
    const int os = testing::OsCodeOf(c.version);
    EXPECT_EQ(f.table->at(kSlotLpt).inIniList != FALSE, c.lpt) << os;
    EXPECT_EQ(f.table->at(kSlotLptCompanion).inIniList != FALSE, c.lpt) << os;
    EXPECT_EQ(f.table->at(kSlotPtp).inIniList != FALSE, c.ptp) << os;
    EXPECT_EQ(f.table->at(kSlotPtp).toProcess != FALSE, c.ptp) << os;
    EXPECT_FALSE(f.table->at(kSlotIp).inIniList) << os;
    EXPECT_FALSE(f.table->at(kSlotIpx).inIniList) << os;
  }
}

TEST(Components, AnOverlongKeyListFailsTheSelection) {
  ComponentFixture f(WindowsVersion::kNt4);
  CreateDirectoryA("C:\\Pkg\\Etc", nullptr);
  std::string ini = "[Components]\r\n";
  // Ten names of 10 characters and twenty of 11 make 320, or 350 with a terminator each, and a
  // list of this length has to be refused as an internal error.
  for (int key = 0; key < 30; ++key) ini += "Component" + std::to_string(key) + "=1\r\n";
  ASSERT_TRUE(testing::WriteMachineFile("C:\\Pkg\\Etc\\KLAPI.ini", ini));
  f.state.sourceDir = "C:\\Pkg";
  EXPECT_FALSE(ReadComponentSelection(*f.table, f.state));
  EXPECT_TRUE(f.state.errors.internal);
}

TEST(Components, NetworkProviderSwitchRestartsOnlyOnAChange) {
  const struct {
    ComponentState requested;
    bool present_before;
    bool restart;
    bool present_after;
  } cases[] = {
      {ComponentState::kOn, false, true, true},
      {ComponentState::kOff, true, true, false},
      {ComponentState::kOn, true, false, true},
      {ComponentState::kOff, false, false, false},
      {ComponentState::kNotChanged, true, false, true},
  };
  for (const auto& c : cases) {
    ComponentFixture f(WindowsVersion::k98);
    f.state.requested.networkProvider = c.requested;
    Process(f, {kSlotPtp});
    // Set by hand after Process to play the earlier installation; the restart depends on how this
    // compares with the request.
    f.table->at(kSlotPtp).present = c.present_before;
    ASSERT_TRUE(ApplyComponents(*f.table, f.state));
    EXPECT_EQ(f.state.errors.networkRestart != FALSE, c.restart);
    EXPECT_EQ(f.table->at(kSlotPtp).present != FALSE, c.present_after);
    // PtP keeps its ID02 under the iplink key, and the entry is there exactly when the provider
    // ends up present, also when nothing was changed.
    EXPECT_EQ(ReadText(kIplink, "ID02"), c.present_after ? "\\\\QUARN_LPR\\" : "<none>");
    const DWORD word = BuildResultWord(f.state.errors, {});
    EXPECT_EQ((word & (SETUP_RESTART_NETWORK | SETUP_RESTART)) != 0, c.restart);
  }
}

// What monswap answers, per system, and what the LPT component makes of it.
TEST(Components, ParallelPortFollowsTheMonitorLibrary) {
  const std::string environ = std::string(stacklayout::kLptKey) + "\\Environ";
  // The two port entries answer in opposite senses: RestorePortMonitor calls for a restart with 0,
  // ReplacePortMonitor with 1. The -1 from ReplaceMonitorW2K, used when replaceW2kLanguageMonitor
  // is set, fails the whole step.
  const struct {
    WindowsVersion version;
    const char* script;
    BOOL w2kMonitor;
    bool applied;
    bool port_restart;
    const char* logged;
  } cases[] = {
      {WindowsVersion::k98, "ReplaceMonitor=0\n", FALSE, true, false, "\tRefCount is 0.\r\n"},
      {WindowsVersion::k2000, "RestorePortMonitor=0\n", FALSE, true, true,
       "RestorePortMonitor returns 0. Need reset.\r\n"},
      {WindowsVersion::k2000, "RestorePortMonitor=1\n", FALSE, true, false, "Called RestorePortMonitor.\r\n"},
      {WindowsVersion::kNt4, "ReplacePortMonitor=1\n", FALSE, true, true, "Called ReplacePortMonitor.\r\n"},
      {WindowsVersion::kNt4, "ReplacePortMonitor=0\n", FALSE, true, false, "Called ReplacePortMonitor.\r\n"},
      {WindowsVersion::k2000, "ReplaceMonitorW2K=-1\nRestorePortMonitor=1\n", TRUE, false, false,
       "Failed in ReplaceMonitorW2K()."},
  };
  for (const auto& c : cases) {
    ComponentFixture f(c.version);
    f.ScriptMonswap(c.script);
    f.state.replaceW2kLanguageMonitor = c.w2kMonitor;
    Process(f, {kSlotLpt});
    EXPECT_EQ(ApplyComponents(*f.table, f.state) != FALSE, c.applied) << c.script;
    EXPECT_EQ(f.state.errors.internal != FALSE, !c.applied) << c.script;
    EXPECT_EQ(f.state.errors.portMonitorRestart != FALSE, c.port_restart) << c.script;
    EXPECT_NE(f.Log().find(c.logged), std::string::npos) << c.script << f.Log();
    // Holds in the failing row too, so the LPT values do not depend on the library's answer.
    EXPECT_EQ(ReadText(stacklayout::kLptKey, "ID01"), "UFName:");
    EXPECT_EQ(ReadNumber(environ, "StatusNoChkTime"), c.version == WindowsVersion::k98 ? 5000u : 2000u);
  }
  ComponentFixture f(WindowsVersion::k98);
  f.ScriptMonswap("ReplaceMonitor=0\n");
  Process(f, {kSlotLpt});
  ASSERT_TRUE(ApplyComponents(*f.table, f.state));
  // The shared count is absent on a new machine and becomes 1 with the first install of the
  // language monitor.
  EXPECT_EQ(ReadNumber(stacklayout::kSharedDllsKey, "C:\\WINDOWS\\SYSTEM\\langmon.dll"), 1u);
  EXPECT_EQ(ReadText("System\\CurrentControlSet\\control\\Print\\Monitors\\QUARN", "Driver"), "langmon.dll");
}

TEST(Components, MonitorLibraryWithoutAnUncalledEntryFailsEverywhere) {
  // The library lacks one entry that not every system calls, and still each system has to refuse
  // it and leave no route behind.
  for (auto version : {WindowsVersion::k95, WindowsVersion::k98, WindowsVersion::kNt351, WindowsVersion::kNt4,
                       WindowsVersion::k2000}) {
    ComponentFixture f(version, true, "monswap_norestore.so");
    Process(f, {kSlotLpt});
    EXPECT_FALSE(ApplyComponents(*f.table, f.state));
    EXPECT_TRUE(f.state.errors.internal);
    EXPECT_NE(f.Log().find("GetProcAddress failed."), std::string::npos) << f.Log();
    EXPECT_FALSE(FindRouterRoute("LPT"));
  }
}

// A start that fails leaves the agent absent without failing the run.
TEST(Components, FailedAgentStartClearsOnlyTheAgentBit) {
  ComponentFixture f(WindowsVersion::kNt4);
  // Nothing creates this folder, so there is no wardexnt.exe to start.
  f.state.targetDir = "C:\\Program Files\\Empty";
  f.state.requested.agent = ComponentState::kOn;
  Process(f, {kSlotAgent});
  ASSERT_TRUE(ApplyComponents(*f.table, f.state));
  EXPECT_FALSE(f.table->at(kSlotAgent).present);
  EXPECT_EQ(ReadText(stacklayout::kAgentKey, "WardexNTExePath"), "C:\\Program Files\\Empty\\wardexnt.exe");
  EXPECT_EQ(ReadNumber(stacklayout::kAgentMailslotKey, "MailslotReadDataTimeout"), 120000u);
  InstalledComponents installed;
  installed.agent = f.table->at(kSlotAgent).present;
  // With agent false the word stays at SETUP_OK, so a failed start shows up as a missing agent bit
  // and not as an error.
  EXPECT_EQ(BuildResultWord(f.state.errors, installed), SETUP_OK);

  f.table->at(kSlotAgent).state = ComponentState::kOff;
  ASSERT_TRUE(ApplyComponents(*f.table, f.state));
  EXPECT_FALSE(KeyExists(stacklayout::kAgentKey));
}

// The last write below a key: making or deleting a subkey moves it.
std::uint64_t WriteTimeOf(const char* path) {
  HKEY key = nullptr;
  // 0 stands for a key that can't be opened, which the caller has to rule out.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  FILETIME written{};
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   &written);
  RegCloseKey(key);
  // A FILETIME comes in two halves of 32 bits; joined, they compare as one number.
  return (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
}

// An agent without a key stays without one, even for a moment: the key marks
// the agent installed, so a run killed while switching it off would otherwise
// have its re-run switch the agent on.
TEST(Components, SwitchingAnAbsentAgentOffNeverMakesItsKey) {
  const struct {
    WindowsVersion version;
    ComponentState requested;
  } cases[] = {
      {WindowsVersion::kNt4, ComponentState::kOff},
      {WindowsVersion::kNt4, ComponentState::kNotChanged},
      {WindowsVersion::k95, ComponentState::kNotChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    ComponentFixture f(c.version);
    f.state.requested.agent = c.requested;
    // AGENT=1 in the setup key has the agent processed, while the missing agent key makes it
    // absent: together they give the case under test.
    testing::WriteNumber(stacklayout::kSetupKey, "AGENT", 1);
    MarkComponentsKept(*f.table, f.state);
    ASSERT_TRUE(ReadInstalledState(*f.table, f.state));
    SetupComponent& agent = f.table->at(kSlotAgent);
    ASSERT_TRUE(agent.toProcess);
    ASSERT_FALSE(agent.present);

    const std::uint64_t before = WriteTimeOf("Software\\QUARN\\DAReridiv");
    // Without the parent key both readings would be 0 and the comparison below would pass for
    // nothing.
    ASSERT_NE(before, 0u);
    // The pause lets the clock move on, so a write during Apply would get a later time.
    Sleep(2);
    EXPECT_TRUE(agent.Apply(f.state));
    EXPECT_FALSE(KeyExists(stacklayout::kAgentKey));
    // Looking for the key afterwards misses one that was made and deleted again; the parent's
    // write time doesn't.
    EXPECT_EQ(WriteTimeOf("Software\\QUARN\\DAReridiv"), before) << "the agent's key was made and deleted";
    EXPECT_FALSE(agent.present);
  }
}

TEST(Components, NonAdministratorMayNotChangeTheAgent) {
  // A row without a refusal asks for the state the agent is already in, so there is nothing to
  // start or stop.
  const struct {
    SetupAction action;
    ComponentState requested;
    bool present;
    const char* refusal;
  } cases[] = {
      {SetupAction::kChange, ComponentState::kOff, true, "Can't stop service unless NT admin user account."},
      {SetupAction::kInstall, ComponentState::kOn, false, "Can't start service unless NT admin user account."},
      {SetupAction::kUninstall, ComponentState::kNotChanged, true,
       "Can't stop and uninstall service unless NT admin user account."},
      {SetupAction::kChange, ComponentState::kOn, true, nullptr},
      {SetupAction::kChange, ComponentState::kOff, false, nullptr},
  };
  for (const auto& c : cases) {
    ComponentFixture f(WindowsVersion::kNt4, false);
    f.state.action = c.action;
    f.state.requested.agent = c.requested;
    if (c.present) {
      // The setup value has the agent processed and the agent key makes it present; an installed
      // agent has both.
      testing::WriteNumber(stacklayout::kSetupKey, "AGENT", 1);
      testing::WriteText(stacklayout::kAgentKey, "WardeNTInternalName", "Wardex");
    }
    MarkComponentsKept(*f.table, f.state);
    // The refusal comes from reading the installed state, before any component is applied.
    EXPECT_EQ(ReadInstalledState(*f.table, f.state) != FALSE, c.refusal == nullptr);
    EXPECT_EQ(f.state.errors.adminRights != FALSE, c.refusal != nullptr);
    if (c.refusal) {
      EXPECT_NE(f.Log().find(c.refusal), std::string::npos);
    }
  }
}

TEST(Components, InstalledStateComesFromTheRegistry) {
  ComponentFixture f(WindowsVersion::kNt4);
  // EXEPath in the router key marks the base component as present.
  testing::WriteText(stacklayout::kRouterKey, "EXEPath", "C:\\X\\KLRR.EXE");
  testing::WriteText(stacklayout::kRouterKey, "KLP04", "IPX");
  // A 1 in the setup key has a component processed, so the 2 for SHARE does not; presence comes
  // from elsewhere, for IPX from the route KLP04.
  testing::WriteNumber(stacklayout::kSetupKey, "IPX", 1);
  testing::WriteNumber(stacklayout::kSetupKey, "SHARE", 2);
  // IVG sets a flag of the setup state rather than one of a component.
  testing::WriteNumber(stacklayout::kSetupKey, "IVG", 1);
  MarkComponentsKept(*f.table, f.state);
  ASSERT_TRUE(ReadInstalledState(*f.table, f.state));
  EXPECT_TRUE(f.table->at(kSlotBase).present);
  EXPECT_TRUE(f.table->at(kSlotIpx).toProcess);
  EXPECT_TRUE(f.table->at(kSlotIpx).present);
  EXPECT_FALSE(f.table->at(kSlotShare).toProcess);
  EXPECT_FALSE(f.table->at(kSlotAgent).present);
  EXPECT_TRUE(f.state.inkvigilPresent);
}

}  // namespace
}  // namespace linkinstall
