// The job-progress client and the job watcher against a print server: a
// second machine root "srv" running progserver, with a held EMF job whose
// progress a test writer publishes there.
#include <signal.h>

#include "platform/directories.h"
#include "status/statwin/progress/job_watcher.h"
#include "status/statwin/progress/progress_link.h"
#include "status/statwin/progress/tests/progress_fixture.h"

namespace progress_test {
namespace {

using platform::testing::ChildProcess;
using platform::testing::RunProgram;

// Makes the bindings the table names in a process of its own (the computer's
// name is asked once per process) on a computer named SRV; the number of mismatches.
INKHOST_CHILD_MAIN(binding_table) {
  // The computer is named SRV, so "SRV" gives the local binding while "srv" gives a pipe: the
  // comparison heeds case. Null protocol and endpoint must yield the same string as the
  // spelled-out pipe values. A null server, or one that starts with a dot, is local whatever
  // endpoint is passed.
  struct Case {
    const char* server;
    const char* protocol;
    const char* endpoint;
    const char* binding;
  } cases[] = {
      {"srv", "ncacn_np", "\\pipe\\AGPPE_XE_PVJ_64", "ncacn_np:srv[\\pipe\\AGPPE_XE_PVJ_64]"},
      {"srv", nullptr, nullptr, "ncacn_np:srv[\\pipe\\AGPPE_XE_PVJ_64]"},
      {"SRV", "ncacn_np", "\\pipe\\AGPPE_XE_PVJ_64", "ncalrpc:"},
      {".", "ncacn_np", "\\pipe\\AGPPE_XE_PVJ_64", "ncalrpc:"},
      {".srv", "ncacn_np", "\\pipe\\x", "ncalrpc:"},
      {nullptr, nullptr, nullptr, "ncalrpc:"},
  };
  int mismatches = 0;
  for (const auto& c : cases) {
    // The implicit handle is compared while this binding is alive; the binding is destroyed at the
    // end of each pass, before the next one is made.
    CRpcBinding binding(c.server, c.protocol, c.endpoint);
    if (binding.m_stringBinding != c.binding || !binding.IsBound() || IvgPmRpc_ImplicitBinding != binding.m_handle) {
      std::fprintf(stderr, "%s: %s\n", c.server ? c.server : "(none)", binding.m_stringBinding.c_str());
      ++mismatches;
    }
  }
  // Becomes the exit code, so the parent test passes on 0 and the details are on stderr.
  return mismatches;
}

// Opens a reader on the server, says so in <root>/client.ready and waits to be killed.
INKHOST_CHILD_MAIN(vanishing_client) {
  // Exit codes 2 and 3 tell a failed load from a failed open. In both cases client.ready is not
  // written and the parent's wait fails.
  CProgressLink link;
  if (!link.Load("progchan.dll", args[0].c_str(), static_cast<DWORD>(std::stoul(args[1])))) return 2;
  if (!link.PgOpenReader(args[0].c_str(), "LPT1:", 1, nullptr)) return 3;
  std::ofstream(platform::MachineRoot() / "client.ready") << "ready\n";
  // The parent kills the process during this sleep, so the link's destructor does not run and the
  // reader is not closed from this side.
  std::this_thread::sleep_for(std::chrono::seconds(30));
  return 0;
}

// The computer name must be set before the child starts, since the child asks for it once and
// keeps the answer.
TEST(RpcBindingTest, ThisComputerIsReachedLocallyAndOthersByPipe) {
  platform::testing::ScopedMachineRoot root;
  ASSERT_TRUE(platform::SetMachineComputerName("SRV"));
  ChildProcess child("binding_table");
  EXPECT_EQ(child.Wait(), 0);
}

// Runs two machines in one process by switching the current machine root. Platform calls act on
// whichever root is current, so each helper that moves to the server has to switch back, and test
// bodies start on the client.
class PrintServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMachineRoot(server_.path());
    MakePrinterMachine("PRINTSRV", platform::WindowsVersion::kNt4);
    // A failed ASSERT inside MakePrinterMachine returns only from that helper, so SetUp has to
    // look for the failure itself.
    if (HasFailure()) return;
    auto run = RunProgram(platform::SystemFolder() / "progserver", {"/IS"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Spooled while the server root is current. A data type other than RAW keeps the job held, so
    // its id stays valid for the whole test.
    emf_job_ = SpoolJob("NT EMF 1.008", "Remote report");
    ASSERT_NE(emf_job_, 0u);
    platform::SetMachineRoot(client_.path());
    platform::testing::InstallBuiltModules();
    ASSERT_TRUE(platform::SetMachineComputerName("CLIENT"));
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
    // Added under the client root. Tests reach the server by this host name, "srv", and not by its
    // computer name, PRINTSRV.
    ASSERT_EQ(platform::AddHost("srv", server_.path()), ERROR_SUCCESS);
  }
  // The writer is stopped first, while the server machine is still set up, and progserver's /R has
  // to run under the server root.
  void TearDown() override {
    writer_.reset();
    platform::SetMachineRoot(server_.path());
    RunProgram(platform::SystemFolder() / "progserver", {"/R"});
    platform::SetMachineRoot(client_.path());
  }

  // The writer runs on the server.
  void StartWriter(DWORD job, const char* document) {
    // Writer remembers the root that is current when it is constructed, so its log and stop files
    // stay on the server after the switch back.
    platform::SetMachineRoot(server_.path());
    writer_ = std::make_unique<Writer>("laser", "LPT1:", job, document);
    platform::SetMachineRoot(client_.path());
  }
  std::string ServerLog() const { return ReadText(server_.path() / "state" / "progserver.log"); }
  std::string WriterLog() const { return ReadText(server_.path() / "writer.log"); }
  // Takes the last "in process " entry, so a later start in the same log wins. The 11 is the
  // length of that text, and stol stops at the first character that is not a digit. Gives 0 if no
  // entry exists.
  pid_t ServerPid() const {
    auto log = ServerLog();
    auto at = log.rfind("in process ");
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::stol(log.substr(at + 11)));
  }

  platform::testing::ScopedMachineRoot server_;
  platform::testing::ScopedMachineRoot client_;
  DWORD emf_job_ = 0;
  std::unique_ptr<Writer> writer_;
};

TEST_F(PrintServerTest, TheWatcherFollowsTheServersJobAndItsPauseArrivesThere) {
  StartWriter(emf_job_, "Remote report");
  CJobWatcher watcher;
  ASSERT_TRUE(watcher.SetPrinter("\\\\srv\\laser", "LPT1:"));
  ASSERT_TRUE(watcher.AddJob(emf_job_));
  JobProgressRecord record{};
  // Polled because AddJob returns before the job's progress has to be available.
  ASSERT_TRUE(WaitUntil([&] { return watcher.GetProgress(&record); })) << ServerLog();
  EXPECT_EQ(record.jobId, emf_job_);
  EXPECT_STREQ(record.documentName, "Remote report");
  // The third WORD of the paper item the writer publishes, {7, 1, 9}.
  EXPECT_EQ(record.paperSize, 9);
  watcher.RequestPause(0);
  // The writer starts with state 1 and adds 0x10 on command 1, so 0x11 proves the round trip: the
  // pause went to the server and the new state came back.
  ASSERT_TRUE(WaitUntil([&] { return watcher.GetProgress(&record) && record.state == 0x11; }));
  EXPECT_EQ(WriterLog(), "command 1\n");
  EXPECT_NE(ServerLog().find("PgOpenReader(\"laser\", \"LPT1:\", 1)"), std::string::npos) << ServerLog();
  watcher.RequestCancel(0);
  EXPECT_TRUE(WaitUntil([&] { return watcher.GetJobCount() == 0; }));
}

TEST_F(PrintServerTest, TheModeFollowsTheJobsDataTypeAndTheSystem) {
  // A RAW job of the server is rendered here: the local channel, from statwin's folder.
  platform::SetMachineRoot(server_.path());
  // SpoolJob pauses the printer for a RAW job, which keeps the job in the queue for Load to find
  // its data type.
  DWORD raw_job = SpoolJob("RAW", "raw");
  platform::SetMachineRoot(client_.path());
  ASSERT_NE(raw_job, 0u);
  HMODULE statwin_stand_in = LoadLibraryA("KLAPI.DLL");
  SetProgressLinkModule(statwin_stand_in);
  {
    // The inner scope destroys the link before the module it was loaded beside is reset and freed.
    CProgressLink link;
    auto loaded = link.Load("progchan.dll", "\\\\srv\\laser", raw_job);
    ASSERT_NE(loaded, 0u);
    EXPECT_EQ(link.m_mode, 0);
    char own[MAX_PATH] = {}, channel[MAX_PATH] = {};
    // Both paths are cut at the last backslash, so the check compares folders and ignores the file
    // names.
    GetModuleFileNameA(statwin_stand_in, own, sizeof own);
    GetModuleFileNameA(reinterpret_cast<HMODULE>(loaded), channel, sizeof channel);
    EXPECT_EQ(std::string(own).substr(0, std::string(own).find_last_of('\\')),
              std::string(channel).substr(0, std::string(channel).find_last_of('\\')));
  }
  // Cleared before FreeLibrary so that later loads do not use a module handle that is no longer
  // valid.
  SetProgressLinkModule(nullptr);
  FreeLibrary(statwin_stand_in);
  // All rows use the held EMF job. Mode 1 takes a server, a printer name after it and NT 4
  // together; dropping the printer name or running on Windows 95 gives mode 0.
  struct Case {
    const char* printer;
    platform::WindowsVersion version;
    int mode;
  } cases[] = {
      {"\\\\srv\\laser", platform::WindowsVersion::kNt4, 1},
      {"\\\\srv", platform::WindowsVersion::kNt4, 0},
      {"\\\\srv\\laser", platform::WindowsVersion::k95, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SetMachineWindowsVersion(c.version));
    CProgressLink link;
    EXPECT_NE(link.Load("progchan.dll", c.printer, emf_job_), 0u) << c.printer;
    EXPECT_EQ(link.m_mode, c.mode) << c.printer;
    if (c.mode == 1) {
      EXPECT_EQ(link.m_binding->m_stringBinding, "ncacn_np:srv[\\pipe\\AGPPE_XE_PVJ_64]");
    }
  }
  // The last row left the client on Windows 95, where the loads below would choose mode 0.
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  // PgOpenLibrary giving 0 fails the load: there is no local fall-back.
  CProgressLink missing;
  EXPECT_EQ(missing.Load("nosuch.dll", "\\\\srv\\laser", emf_job_), 0u);
  EXPECT_EQ(missing.m_mode, 1);
  CProgressLink path;
  // The refusal is looked for in the server's log, which shows that the name is checked there and
  // not just on the client.
  EXPECT_EQ(path.Load("..\\..\\progchan.dll", "\\\\srv\\laser", emf_job_), 0u);
  EXPECT_NE(ServerLog().find("not a file name"), std::string::npos);
}

TEST_F(PrintServerTest, RemoteCallsAdaptTheirArgumentsAndFailuresGiveZero) {
  StartWriter(emf_job_, "adapted");
  CProgressLink link;
  ASSERT_NE(link.Load("progchan.dll", "\\\\srv\\laser", emf_job_), 0u);
  DWORD reader = link.PgOpenReader("\\\\srv\\laser", "LPT1:", 1, nullptr);
  ASSERT_NE(reader, 0u);
  EXPECT_EQ(link.m_reader, reader);
  ASSERT_TRUE(link.PgHasJobs(reader));
  DWORD job = link.PgNextJob(reader);
  DWORD id = 0, size = 0;
  ASSERT_TRUE(link.PgGetItem(reader, job, 3, &id, sizeof id, &size));
  EXPECT_EQ(id, emf_job_);
  size = 0;
  EXPECT_TRUE(link.PgGetItem(reader, job, 1, nullptr, 0, &size));  // a size query sends the placeholder
  // Eight bytes: the seven letters of the document name and its terminating zero.
  EXPECT_EQ(size, sizeof "adapted");
  DWORD command = 2;
  EXPECT_TRUE(link.PgSetItem(reader, job, 201, &command));
  // The result is not checked; what matters is the size the server logs, 15 bytes for this item
  // against 4 for item 201.
  link.PgSetItem(reader, job, 999, &command);
  EXPECT_NE(ServerLog().find("item 201, 4 bytes"), std::string::npos) << ServerLog();
  EXPECT_NE(ServerLog().find("item 999, 15 bytes"), std::string::npos) << ServerLog();

  // The server killed: every call gives 0, and Unload keeps the binding.
  pid_t pid = ServerPid();
  // Checked first because kill with pid 0 would signal the test's own process group.
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // Polled, since kill can return before the server process has ended.
  EXPECT_TRUE(WaitUntil([&] { return !link.PgGetItem(reader, job, 3, &id, sizeof id, &size); }));
  EXPECT_FALSE(link.PgJobAlive(reader, job));
  EXPECT_EQ(link.Unload(link.m_library), 0);
  EXPECT_NE(link.m_binding, nullptr);
}

TEST_F(PrintServerTest, AVanishedClientsReaderIsClosedByTheServer) {
  StartWriter(emf_job_, "vanishing");
  ChildProcess client("vanishing_client", {"\\\\srv\\laser", std::to_string(emf_job_)});
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(client_.path() / "client.ready"); }));
  // No rundown is logged while the client lives, so the one found after the kill belongs to it.
  EXPECT_EQ(ServerLog().find("rundown"), std::string::npos);
  client.Kill();
  EXPECT_TRUE(WaitUntil([&] { return ServerLog().find("rundown") != std::string::npos; })) << ServerLog();
}

TEST_F(PrintServerTest, AKilledServerEndsTheFollowedJob) {
  StartWriter(emf_job_, "killed");
  CJobWatcher watcher;
  ASSERT_TRUE(watcher.SetPrinter("\\\\srv\\laser", "LPT1:"));
  ASSERT_TRUE(watcher.AddJob(emf_job_));
  // Waits until the job is really being followed; otherwise the empty list below could come from a
  // job that was never picked up.
  ASSERT_TRUE(WaitUntil([&] { return watcher.GetProgress(nullptr); }));
  ASSERT_EQ(kill(ServerPid(), SIGKILL), 0);
  EXPECT_TRUE(WaitUntil([&] { return watcher.GetJobCount() == 0; }, 5000));
  EXPECT_FALSE(watcher.GetProgress(nullptr));
}

TEST_F(PrintServerTest, AServerThatIsGoneFailsTheLoadAndClearsTheList) {
  platform::SetMachineRoot(server_.path());
  RunProgram(platform::SystemFolder() / "progserver", {"/R"});
  platform::SetMachineRoot(client_.path());
  // Removes the server's state folder, which also holds progserver.log, after /R has run.
  std::filesystem::remove_all(server_.path() / "state");
  CProgressLink link;
  EXPECT_EQ(link.Load("progchan.dll", "\\\\srv\\laser", emf_job_), 0u);
  CJobWatcher watcher;
  ASSERT_TRUE(watcher.SetPrinter("\\\\srv\\laser", "LPT1:"));
  // Adding still succeeds with the server gone; the failure shows later, when the watcher empties
  // its list.
  ASSERT_TRUE(watcher.AddJob(emf_job_));
  EXPECT_TRUE(WaitUntil([&] { return watcher.GetJobCount() == 0; }, 3000));
}

}  // namespace
}  // namespace progress_test
