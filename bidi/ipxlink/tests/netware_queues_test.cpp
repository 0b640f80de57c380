// NetWare print queues over the stand-ins: which client the machine has, the
// print server that nwhelper or nw16helper names, the cache, the files
// exchanged with nw16helper and where they live.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/tracekit/trace_log.h"
#include "netware/netware_queues.h"
#include "netware_testing.h"
#include "outside/netware/netware_script.h"
#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/path_mapping.h"
#include "platform/registry.h"
#include "platform/services/services.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace ipxlink {
namespace {

namespace nwtesting = netware::testing;

constexpr char kFolder[] = "C:\\KLAPI";
// In milliseconds. It has to exceed the 5000 of the hanging-helper test, whose cleanup advances
// the clock by this much to end the wait.
constexpr DWORD kHelperTimeout = 30000;
constexpr char kQueue[] = "NW1\\QUEUE";
// The first block names another queue and the second has the wanted path in lower case, so an
// answer of PSRV2 and port 5 shows that the reader went on and ignored case.
constexpr char kTwoBlocks[] =
    "[nw16helper]\nmode = blocks\n"
    "blocks = { QueuePath = \"NW1\\OTHER\" ServerName = \"PS0\" Port = \"01\" }"
    "{ QueuePath = \"nw1\\queue\" ServerName = \"PSRV2\" Port = \"05\" }\n";

// Passes false, so that a file which is not there gives an empty result; Exists relies on this.
// Touch passes true, as it needs a path for a file still to be made.
std::optional<std::filesystem::path> HostFile(const std::string& folder, const std::string& name) {
  return platform::HostPathFromWindowsPath(folder + "\\" + name, false);
}

bool Exists(const std::string& folder, const std::string& name) { return HostFile(folder, name).has_value(); }

// Binary mode keeps each byte as it is, which the exact comparison of the parameter file needs. A
// file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The assertion leaves only this function when it fails; the calling test is marked as failed but
// goes on.
void Touch(const std::string& folder, const std::string& name) {
  auto path = platform::HostPathFromWindowsPath(folder + "\\" + name, true);
  ASSERT_TRUE(path);
  std::ofstream(*path) << "kept";
}

// Counts line ends, as the helper logs one line for each start. The log is never reset within a
// test, so the counts add up; an empty log gives 0.
int Starts(const std::string& log) {
  int count = 0;
  for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1)) ++count;
  return count;
}

// A service run by svcprobe for the life of the object, then stopped and deleted.
class RunningService {
 public:
  // Any failing step returns early and leaves running_ false, so a test must check running()
  // before it relies on the service. Handles opened up to then are still closed by the destructor.
  explicit RunningService(const std::string& name) {
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager_) return;
    service_ = CreateServiceA(manager_, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                              platform::testing::ToolBuildPath("svcprobe").c_str(), nullptr, nullptr, nullptr, nullptr,
                              nullptr);
    if (!service_ || !StartServiceA(service_, 0, nullptr)) return;
    running_ = WaitFor(SERVICE_RUNNING);
  }
  // Stops the service and waits before deleting it, since DeleteService only marks a service that
  // still runs or has open handles. If the service was created but never started, it already
  // counts as stopped and the wait ends at once.
  ~RunningService() {
    if (service_) {
      SERVICE_STATUS status{};
      ControlService(service_, SERVICE_CONTROL_STOP, &status);
      EXPECT_TRUE(WaitFor(SERVICE_STOPPED)) << "the service did not stop";
      DeleteService(service_);
      CloseServiceHandle(service_);
    }
    if (manager_) CloseServiceHandle(manager_);
  }
  // A copy would stop and delete the same service and close the same handles a second time.
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;
  bool running() const { return running_; }

 private:
  // Polls up to 1000 times with 10 ms between, about ten seconds. The status starts as zeros,
  // which match no service state, so a query that fails the first time gives false.
  bool WaitFor(DWORD state) const {
    SERVICE_STATUS status{};
    for (int i = 0; i < 1000 && QueryServiceStatus(service_, &status) && status.dwCurrentState != state; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return status.dwCurrentState == state;
  }

  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
  bool running_ = false;
};

// Gives each test a fresh machine with the built modules, the helper program in kFolder and
// Windows NT 4 as its version.
class NetWareQueuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    ASSERT_TRUE(nwtesting::PlaceHelperProgram(kFolder));
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  }
  // The trace file is named after the running program, which here is the test itself.
  static std::string TraceLog() {
    return ReadBytes(platform::StateFolder() / "trace" / (tracekit::ProgramName() + ".log"));
  }

  platform::testing::ScopedMachineRoot root_;
};

// One machine and what a lookup on it must give. A null server means that the lookup fails and the
// output values are not compared.
struct SetUpCase {
  const char* sentence;
  platform::WindowsVersion version;
  bool client_libraries;        // calwin32 and nwhelper in the system folder
  bool keep_nwhelper;           // false: only calwin32
  bool workstation_service;     // "NWCWorkstation" running
  bool nwnp32_key;              // 95/98: the NWNP32 provider's key
  const char* last_drive;       // 95/98: "lastdrive", or null
  const char* script;           // state/netware.ini
  NetWareClientType type;
  int result;
  const char* server;
  std::uint32_t port;
  bool helper_started;
  const char* traced;
};

// If calwin32 is there and answers 0, nwhelper decides alone: its failure 7 is the final result
// and the helper is not started. Otherwise the helper is asked, even when the machine counts as
// having no client. On NT the running service makes the difference; on 95 and 98 it takes both the
// NWNP32 key and lastdrive 32, so the key with 26 is not enough.
TEST_F(NetWareQueuesTest, TheClientTheMachineHasAnswersForTheQueue) {
  using platform::WindowsVersion;
  const SetUpCase cases[] = {
      {"calwin32 answers 0: nwhelper names the print server", WindowsVersion::kNt4, true, true, false, false, nullptr,
       "[queues]\nNW1\\QUEUE = PSRV1, 3\n", kNetWare32BitClient, 0, "PSRV1", 3, false,
       "END CIpxlinkApp::GetLinkedPrintServer( PS=PSRV1, Port=3 )"},
      {"nwhelper's own failure is the result", WindowsVersion::kNt4, true, true, false, false, nullptr,
       "[nwhelper]\nresult = 7\n[queues]\nNW1\\QUEUE = PSRV1, 3\n", kNetWare32BitClient, 7, nullptr, 0, false,
       "END CIpxlinkApp::GetLinkedPrintServer() = error:7"},
      {"calwin32 without nwhelper", WindowsVersion::kNt4, true, false, false, false, nullptr, "", kNetWare32BitClient,
       -1, nullptr, 0, false, "failed to load Nwhelper.dll. lasterror=126\n"},
      {"NT with NWCWorkstation running: the second block answers", WindowsVersion::kNt4, false, false, true, false,
       nullptr, kTwoBlocks, kOwnNetWareClient, 0, "PSRV2", 5, true, "BEGIN CIpxlinkApp::GetLinkedPrintServer( NW1\\QUEUE )"},
      {"calwin32 that does not answer 0 counts as none", WindowsVersion::kNt4, true, true, true, false, nullptr,
       "[calwin32]\ninit = 1\n[queues]\nNW1\\QUEUE = PSRV3, 0x10\n", kOwnNetWareClient, 0, "PSRV3", 16, true, ""},
      {"the answering block lacks Port", WindowsVersion::kNt4, false, false, true, false, nullptr,
       "[nw16helper]\nmode = blocks\nblocks = { QueuePath = \"NW1\\QUEUE\" ServerName = \"PSRV1\" }\n",
       kOwnNetWareClient, -1, nullptr, 0, true, "END CIpxlinkApp::GetLinkedPrintServer() = error:-1"},
      {"NT without the service: no client, nw16helper still asked", WindowsVersion::k2000, false, false, false, false,
       nullptr, "[queues]\nNW1\\QUEUE = PSRV4, 4\n", kNoNetWareClient, 0, "PSRV4", 4, true, ""},
      {"95 with lastdrive 32 and no NWNP32 key", WindowsVersion::k95, false, false, false, false, "32",
       "[queues]\nNW1\\QUEUE = PSRV5, 2\n", kNoNetWareClient, 0, "PSRV5", 2, true, ""},
      {"98 with the NWNP32 key and lastdrive 32", WindowsVersion::k98, false, false, false, true, "32",
       "[queues]\nNW1\\QUEUE = PSRV6, 6\n", kOwnNetWareClient, 0, "PSRV6", 6, true, ""},
      {"95 with the NWNP32 key and lastdrive 26", WindowsVersion::k95, false, false, false, true, "26", "",
       kNoNetWareClient, -1, nullptr, 0, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    // Covers the fixture's root for one pass of the loop, so no service, key or log line carries
    // over. It starts empty, which is why modules, helper and version are set up again.
    platform::testing::ScopedMachineRoot root;
    platform::testing::InstallBuiltModules();
    ASSERT_TRUE(nwtesting::PlaceHelperProgram(kFolder));
    ASSERT_TRUE(platform::SetMachineWindowsVersion(c.version));
    if (!c.client_libraries) nwtesting::RemoveClientLibraries();
    // Removing a file that is already gone is no error, so this also works after
    // RemoveClientLibraries.
    if (!c.keep_nwhelper) std::filesystem::remove(platform::SystemFolder() / "nwhelper.so");
    // Declared after the root, so at the end of the pass the service is stopped and deleted while
    // its machine still exists.
    std::optional<RunningService> workstation;
    if (c.workstation_service) {
      workstation.emplace("NWCWorkstation");
      ASSERT_TRUE(workstation->running());
    }
    // The key is made without any value; its presence alone is what counts.
    if (c.nwnp32_key) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\NWNP32", &key), ERROR_SUCCESS);
      RegCloseKey(key);
    }
    if (c.last_drive) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", &key),
                ERROR_SUCCESS);
      // The size of a REG_SZ value includes the terminating null, hence the + 1.
      RegSetValueExA(key, "lastdrive", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.last_drive),
                     static_cast<DWORD>(std::strlen(c.last_drive) + 1));
      RegCloseKey(key);
    }
    ASSERT_TRUE(nwtesting::WriteNetWareScript(c.script));

    NetWareQueues queues(kFolder, kHelperTimeout);
    // The tests below go straight to GetLinkedPrintServer, so this call is there to check the
    // client type and is not a required first step.
    EXPECT_EQ(queues.LoadNwHelper(), c.type);
    // Neither "unset" nor 99 is expected in any case, so an output the lookup forgets to write
    // shows up as a mismatch.
    std::string server = "unset";
    std::uint32_t port = 99;
    EXPECT_EQ(queues.GetLinkedPrintServer(kQueue, server, port), c.result);
    if (c.server) {
      EXPECT_EQ(server, c.server);
      EXPECT_EQ(port, c.port);
    }
    // A lookup starts the helper once at most, also when its answer is of no use.
    EXPECT_EQ(Starts(nwtesting::HelperLog()), c.helper_started ? 1 : 0);
    EXPECT_NE(TraceLog().find(c.traced), std::string::npos) << TraceLog();
    EXPECT_FALSE(Exists(kFolder, "PSQUE.DAT"));
  }
}

TEST_F(NetWareQueuesTest, TheWorkstationServiceIsFoundBehindPortionsOfOtherServices) {
  // Names and display names of 200 characters fill a 4096-byte portion with a few records.
  std::vector<std::unique_ptr<RunningService>> others;
  // Twelve services, A to L, each with 200 characters of name and 200 of display name. With their
  // nulls that is 402 bytes each and 4824 together, more than one 4096-byte portion even before
  // the records themselves.
  for (char letter = 'A'; letter < 'M'; ++letter) {
    others.push_back(std::make_unique<RunningService>(std::string(200, letter)));
    ASSERT_TRUE(others.back()->running());
  }
  // Running services alone must not count; only the one named NWCWorkstation does.
  EXPECT_FALSE(NetWareWorkstationRunning());
  RunningService workstation("NWCWorkstation");
  ASSERT_TRUE(workstation.running());
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
  DWORD needed = 0, returned = 0, resume = 0;
  // The buffer is read as ENUM_SERVICE_STATUSA records, so it needs their alignment.
  alignas(ENUM_SERVICE_STATUSA) unsigned char portion[4096];
  // Proves that the set-up does what it should: a single call with this size fails for lack of
  // room, so finding the service requires going on from the resume point.
  EXPECT_FALSE(EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_ACTIVE, reinterpret_cast<ENUM_SERVICE_STATUSA*>(portion),
                                   sizeof portion, &needed, &returned, &resume));
  // Read before the manager is closed, as another call could change the last error.
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA) << "one portion holds them all";
  CloseServiceHandle(manager);
  EXPECT_TRUE(NetWareWorkstationRunning());
}

TEST_F(NetWareQueuesTest, TheParameterFileQuotesThePathWithOneBBeforeEachInnerQuote) {
  nwtesting::RemoveClientLibraries();
  // With nofile the helper writes no answer, so the lookup fails with -1. The parameter file stays
  // in place after the call and can be read.
  ASSERT_TRUE(nwtesting::WriteNetWareScript("[nw16helper]\nmode = nofile\n"));
  NetWareQueues queues(kFolder, kHelperTimeout);
  std::string server;
  std::uint32_t port = 0;
  EXPECT_EQ(queues.GetLinkedPrintServer("NW1\\SAY \"HI\"", server, port), -1);
  const auto parameters = HostFile(kFolder, "PARAM16B");
  ASSERT_TRUE(parameters);
  // Each quote around HI has its own 0x1B in front, while the two that enclose the whole path have
  // none.
  EXPECT_EQ(ReadBytes(*parameters), std::string("1 \"NW1\\SAY \x1B\"HI\x1B\"\""));
}

// One object answers all the questions, and the number of helper starts shows which answers came
// from memory.
TEST_F(NetWareQueuesTest, AnAnswerIsKeptForTheSamePathInTheSameCase) {
  nwtesting::RemoveClientLibraries();
  ASSERT_TRUE(nwtesting::WriteNetWareScript("[queues]\nNW1\\QUEUE = PSRV1, 3\nNW1\\OTHER = PSRV2, 4\n"));
  NetWareQueues queues(kFolder, kHelperTimeout);
  struct Ask {
    const char* queue;
    const char* server;
    // The total since the start of the test: an unchanged number means a kept answer, one more
    // means that the helper ran again.
    int starts_after;
  };
  const Ask asks[] = {
      {"NW1\\QUEUE", "PSRV1", 1},
      {"NW1\\QUEUE", "PSRV1", 1},  // kept
      {"nw1\\queue", "PSRV1", 2},  // another case asks again
      {"nw1\\queue", "PSRV1", 2},
      {"NW1\\OTHER", "PSRV2", 3},
      {"NW1\\QUEUE", "PSRV1", 4},  // only the last answer is kept
  };
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.queue);
    std::string server;
    std::uint32_t port = 0;
    EXPECT_EQ(queues.GetLinkedPrintServer(ask.queue, server, port), 0);
    EXPECT_EQ(server, ask.server);
    EXPECT_EQ(Starts(nwtesting::HelperLog()), ask.starts_after);
    EXPECT_FALSE(Exists(kFolder, "PSQUE.DAT"));
  }
  // A failure is not kept.
  ASSERT_TRUE(nwtesting::WriteNetWareScript("[nw16helper]\nmode = nofile\n"));
  std::string server;
  std::uint32_t port = 0;
  EXPECT_EQ(queues.GetLinkedPrintServer("NW1\\GONE", server, port), -1);
  EXPECT_EQ(queues.GetLinkedPrintServer("NW1\\GONE", server, port), -1);
  // Four starts from the table and one for each of the two failures; a kept failure would leave
  // the count at 5.
  EXPECT_EQ(Starts(nwtesting::HelperLog()), 6);
}

// Both outcomes must remove PSQUE.DAT, since a leftover file could pass for the answer to a later
// question.
TEST_F(NetWareQueuesTest, TheAnswerFileIsDeletedWhetherABlockAnsweredOrNot) {
  nwtesting::RemoveClientLibraries();
  ASSERT_TRUE(nwtesting::WriteNetWareScript(
      "[nw16helper]\nmode = blocks\nblocks = { QueuePath = \"NW1\\OTHER\" ServerName = \"PS0\" Port = \"01\" }\n"));
  NetWareQueues queues(kFolder, kHelperTimeout);
  std::string server;
  std::uint32_t port = 0;
  EXPECT_EQ(queues.GetLinkedPrintServer(kQueue, server, port), -1);
  EXPECT_EQ(Starts(nwtesting::HelperLog()), 1);
  EXPECT_FALSE(Exists(kFolder, "PSQUE.DAT"));
  ASSERT_TRUE(nwtesting::WriteNetWareScript(kTwoBlocks));
  // The first question failed and was not kept, so the same object asks the helper again and now
  // gets the second block.
  EXPECT_EQ(queues.GetLinkedPrintServer(kQueue, server, port), 0);
  EXPECT_FALSE(Exists(kFolder, "PSQUE.DAT"));
}

TEST_F(NetWareQueuesTest, AHangingHelperIsTerminatedWhenItsTimeIsUp) {
  nwtesting::RemoveClientLibraries();
  ASSERT_TRUE(nwtesting::WriteNetWareScript("[nw16helper]\nmode = hang\n"));
  // Stands in for real time in the timed wait, so the five seconds pass only when the test
  // advances them.
  platform::VirtualClock clock;
  NetWareQueues queues(kFolder, 5000);
  // Starts at 1, which is neither success nor the expected -1, so a value that was never stored is
  // noticed.
  std::atomic<int> result{1};
  std::atomic<bool> done{false};
  std::thread asker([&] {
    std::string server;
    std::uint32_t port = 0;
    // The result is stored before done is set, so whoever sees done may read the result.
    result = queues.GetLinkedPrintServer(kQueue, server, port);
    done = true;
  });
  // Whatever fails below, the asker's wait ends and it is joined.
  struct Joiner {
    std::thread& thread;
    platform::VirtualClock& clock;
    ~Joiner() {
      if (!thread.joinable()) return;
      clock.Advance(kHelperTimeout);
      thread.join();
    }
  } joiner{asker, clock};
  // Polls in real time, 2000 times 5 ms or about ten seconds, because the virtual clock does not
  // move by itself.
  const auto waited = [&](auto condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
  };
  HANDLE hanging = nullptr;
  // Waits for two things: the helper has made its mutex, and the asker is blocked on the clock.
  // Advancing before the asker waits would spend time that its 5000 ms do not count.
  ASSERT_TRUE(waited([&] {
    if (!hanging) hanging = OpenMutexA(SYNCHRONIZE, FALSE, netware::kHangingMutexName);
    return hanging && clock.BlockedWaiters() > 0;
  }));
  // A time-out here means that someone else holds the mutex, so the helper is running.
  EXPECT_EQ(WaitForSingleObject(hanging, 0), WAIT_TIMEOUT);
  // One millisecond short of the limit. The real pause after it gives an asker that gives up too
  // early the chance to show it.
  clock.Advance(4999);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  clock.Advance(1);
  EXPECT_TRUE(waited([&] { return done.load(); }));
  // Joins only when the asker has finished; otherwise this would block for good, and the Joiner
  // deals with it.
  if (done) asker.join();
  EXPECT_EQ(result, -1);
  // The helper never lets go of its mutex: it is free once the helper is gone
  // (the clock stands still, so the mutex is polled).
  EXPECT_TRUE(waited([&] { return WaitForSingleObject(hanging, 0) != WAIT_TIMEOUT; })) << "the helper still runs";
  // The successful wait made this thread the mutex's owner, so it is released before the handle is
  // closed.
  ReleaseMutex(hanging);
  CloseHandle(hanging);
  EXPECT_NE(TraceLog().find("END CIpxlinkApp::GetLinkedPrintServer() = error:-1"), std::string::npos);
}

TEST_F(NetWareQueuesTest, HelperFilesLiveInTheProvidersFolderWhateverTheCurrentDirectory) {
  nwtesting::RemoveClientLibraries();
  // Another folder as current directory, with a helper and files of its own.
  const std::string elsewhere = "C:\\WORK";
  // A second helper and a second set of files make a mix-up visible: using the current directory
  // would start the wrong program or delete the wrong files.
  ASSERT_TRUE(nwtesting::PlaceHelperProgram(elsewhere));
  for (const char* name : {"PARAM16B", "PSQUE.DAT", "PSSAP.DAT"}) Touch(elsewhere, name);
  char previous[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof previous, previous), 0u);
  // The current directory belongs to the whole process, so the old one is saved first and put back
  // at the end.
  ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.c_str()));
  ASSERT_TRUE(nwtesting::WriteNetWareScript("[queues]\nNW1\\QUEUE = PSRV1, 3\n"));
  {
    NetWareQueues queues(kFolder, kHelperTimeout);
    std::string server;
    std::uint32_t port = 0;
    EXPECT_EQ(queues.GetLinkedPrintServer(kQueue, server, port), 0);
    EXPECT_EQ(server, "PSRV1");
    // Started from the provider's folder, in it.
    EXPECT_EQ(nwtesting::HelperLog(), "C:\\KLAPI\tC:\\KLAPI\\nw16helper.EXE /f=.\\PARAM16B\n");
    EXPECT_TRUE(Exists(kFolder, "PARAM16B"));
    // The lookup has already deleted its answer file, so both data files are put there again to
    // give DeleteHelperFiles all three to remove.
    Touch(kFolder, "PSSAP.DAT");
    Touch(kFolder, "PSQUE.DAT");
    queues.DeleteHelperFiles();
  }
  // The provider's folder must have lost the three files while those of the same names elsewhere
  // remain.
  for (const char* name : {"PARAM16B", "PSQUE.DAT", "PSSAP.DAT"}) {
    EXPECT_FALSE(Exists(kFolder, name)) << name;
    EXPECT_TRUE(Exists(elsewhere, name)) << name;
  }
  SetCurrentDirectoryA(previous);
}

// The client libraries stay in place here, so nwhelper gives the answer. The name is 40 digits and
// 8 letters, 48 characters, and must come back whole with nothing after it.
TEST_F(NetWareQueuesTest, ANameThatFillsNwhelpersBufferEndsWithIt) {
  ASSERT_TRUE(nwtesting::WriteNetWareScript(
      "[queues]\nNW1\\QUEUE = 0123456789012345678901234567890123456789ABCDEFGH, 9\n"));
  NetWareQueues queues(kFolder, kHelperTimeout);
  std::string server;
  std::uint32_t port = 0;
  EXPECT_EQ(queues.GetLinkedPrintServer(kQueue, server, port), 0);
  EXPECT_EQ(server, "0123456789012345678901234567890123456789ABCDEFGH");
  EXPECT_EQ(port, 9u);
}

TEST_F(NetWareQueuesTest, TheFolderOfAModuleIsItsPathWithoutTheName) {
  HMODULE trace = LoadLibraryA("tracekit.dll");
  ASSERT_NE(trace, nullptr);
  // The folder comes without a backslash at its end, the same form as kFolder, to which the file
  // names are joined with one.
  EXPECT_EQ(FolderOfModule(trace), "C:\\WINDOWS\\SYSTEM");
  FreeLibrary(trace);
}

}  // namespace
}  // namespace ipxlink
