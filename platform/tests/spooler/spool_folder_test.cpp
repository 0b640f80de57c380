// The spool folder keeps no file of a job that has no row: what a process
// killed between removing a job's row and its file leaves goes with the next
// sweep, and files a lost spool database left behind never stop a new job.
#include <signal.h>

#include "platform/machine_root.h"
#include "platform/spooler/internal/despooler.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

using platform::spool::DespoolStop;

// Prints Pattern(args[1], 8) on printer args[0] and stops itself once the
// port took the job and its row went, before its spool file did.
INKHOST_CHILD_MAIN(print_and_stop_before_end) {
  platform::spool::StopDespoolingAt(DespoolStop::kBeforeEnd);
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  DWORD job = StartDoc(printer, "left behind");
  if (!job) return 11;
  std::ofstream(Flag("job")) << job;
  if (!Write(printer, Pattern(std::stoul(args.at(1)), 8))) return 12;
  if (!EndDocPrinter(printer)) return 13;
  ClosePrinter(printer);
  return platform::WaitForDespooling(60000) ? 0 : 14;
}

bool ProcessStopped(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

std::filesystem::path SpoolFile(const std::string& name) { return platform::SpoolFolder() / name; }

// A spool file of a job that left the queue, as a process killed after its
// row went leaves it; its path.
std::filesystem::path LeaveSpoolFileOfKilledDespooler() {
  std::error_code ec;
  std::filesystem::remove(Flag("job"), ec);
  platform::testing::ChildProcess child("print_and_stop_before_end", {"P", "300000"});
  EXPECT_TRUE(WaitUntil([&] { return ProcessStopped(child.pid()); }, 20000)) << "the child never stopped";
  child.Kill();
  child.Wait();
  DWORD job = 0;
  std::ifstream(Flag("job")) >> job;
  char name[32];
  std::snprintf(name, sizeof name, "%08u.spl", job);
  return SpoolFile(name);
}

std::filesystem::path WriteSpoolFile(const std::string& name, std::chrono::seconds age) {
  const auto path = SpoolFile(name);
  std::ofstream(path, std::ios::binary) << "left behind";
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
  return path;
}

TEST_F(SpoolerTest, ASpoolFileWhoseJobHasNoRowGoesWithTheNextSweep) {
  ASSERT_EQ(platform::SetSpoolerPort("LPT1:", (root_.path() / "lpt1.prn").string()), ERROR_SUCCESS);
  AddPrinter("P", "LPT1:");
  struct Case {
    const char* what;
    std::function<std::filesystem::path()> leave;
    std::function<void()> sweep;
    bool removed;
  };
  auto list_jobs = [] {
    HANDLE handle = Open("P");
    DWORD needed = 0, returned = 0;
    EnumJobsA(handle, 0, 16, 1, nullptr, 0, &needed, &returned);
    ClosePrinter(handle);
  };
  auto print_next = [] {
    HANDLE handle = Open("P");
    DWORD job = StartDoc(handle, "next");
    EXPECT_NE(job, 0u);
    EXPECT_TRUE(Write(handle, Pattern(1000, 9)));
    EXPECT_TRUE(EndDocPrinter(handle));
    EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(handle, job); }));
    ClosePrinter(handle);
  };
  const Case cases[] = {
      {"its despooler killed after the row went; the jobs listed", LeaveSpoolFileOfKilledDespooler, list_jobs, true},
      {"its despooler killed after the row went; the next job printed", LeaveSpoolFileOfKilledDespooler, print_next,
       true},
      {"a file whose creator went a minute ago", [] { return WriteSpoolFile("00000077.spl.new", std::chrono::seconds(60)); },
       list_jobs, true},
      {"a file just created, within its creator's grace",
       [] { return WriteSpoolFile("00000078.spl.new", std::chrono::seconds(0)); }, list_jobs, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = c.leave();
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    c.sweep();
    EXPECT_EQ(std::filesystem::exists(path), !c.removed) << path;
  }
}

TEST_F(SpoolerTest, APrintAfterTheSpoolDatabaseWasLostPrints) {
  struct Case {
    const char* what;
    const char* suffix;  // of the three files left for the jobs 1 to 3
  };
  const Case cases[] = {
      {"the spool files of three jobs", ".spl"},
      {"three spool files that writers were creating", ".spl.new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::ScopedMachineRoot lost;  // a root with spool files and no spool database
    ASSERT_TRUE(platform::EnsureMachineRootLayout());
    for (int id = 1; id <= 3; ++id) WriteSpoolFile("0000000" + std::to_string(id) + c.suffix, std::chrono::seconds(0));
    ASSERT_FALSE(std::filesystem::exists(platform::StateFolder() / "spool.db"));
    const auto output = lost.path() / "lpt1.prn";
    ASSERT_EQ(platform::SetSpoolerPort("LPT1:", output.string()), ERROR_SUCCESS);
    AddPrinter("P", "LPT1:");
    HANDLE handle = Open("P");
    DWORD job = StartDoc(handle, "after the loss");
    ASSERT_NE(job, 0u) << "error " << GetLastError();
    const auto document = Pattern(7000, 10);
    ASSERT_TRUE(Write(handle, document));
    ASSERT_TRUE(EndDocPrinter(handle));
    EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(handle, job); }));
    ClosePrinter(handle);
    EXPECT_EQ(ReadHostFile(output), document);
    platform::JobEnding ending;
    EXPECT_TRUE(platform::TakeJobEnding(job, ending) && ending.printed);
  }
}

}  // namespace
}  // namespace spooler_test
