// A process that finds the spool database at its path replaced or removed
// goes on with the one at the path: it neither lists the jobs of the old one
// nor removes the spool files of the new one's jobs as orphans.
#include "platform/machine_root.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

// Spools Pattern(args[1], 3) on printer args[0] and exits, leaving the job
// queued while the printer is paused; its id goes to the flag "job".
INKHOST_CHILD_MAIN(spool_paused_and_leave) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  DWORD job = StartDoc(printer, "new");
  if (!job) return 11;
  if (!Write(printer, Pattern(std::stoul(args.at(1)), 3))) return 12;
  if (!EndDocPrinter(printer)) return 13;
  ClosePrinter(printer);
  std::ofstream(Flag("job")) << job;
  return 0;
}

TEST_F(SpoolerTest, AProcessWhoseSpoolDatabaseWasRemovedGoesOnWithTheOneAtThePath) {
  const auto output = root_.path() / "lpt1.prn";
  ASSERT_EQ(platform::SetSpoolerPort("LPT1:", output.string()), ERROR_SUCCESS);
  AddPrinter("P", "LPT1:");
  HANDLE printer = Open("P");
  ASSERT_TRUE(SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
  DWORD needed = 0, returned = 0;
  EnumJobsA(printer, 0, 16, 1, nullptr, 0, &needed, &returned);  // this process has the database open
  for (const char* name : {"spool.db", "spool.db-wal", "spool.db-shm"}) {
    std::error_code ec;
    std::filesystem::remove(platform::StateFolder() / name, ec);
  }
  platform::testing::ChildProcess child("spool_paused_and_leave", {"P", "50000"});
  ASSERT_EQ(child.Wait(), 0);
  DWORD job = 0;
  std::ifstream(Flag("job")) >> job;
  ASSERT_NE(job, 0u);
  char name[32];
  std::snprintf(name, sizeof name, "%08u.spl", job);
  const auto spool_file = platform::SpoolFolder() / name;

  // The listing shows the new database's job, and its sweep keeps the job's file.
  const auto listed = GetJobSnapshot(printer, job);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->document, "new");
  EXPECT_TRUE(std::filesystem::exists(spool_file));
  // A job made now takes an id and a spool file of its own.
  DWORD mine = StartDoc(printer, "mine");
  EXPECT_NE(mine, 0u) << "error " << GetLastError();
  EXPECT_NE(mine, job);
  ASSERT_TRUE(AbortPrinter(printer));

  ASSERT_TRUE(SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_TRUE(platform::WaitForAllDespooling(20000));
  EXPECT_EQ(ReadHostFile(output), Pattern(50000, 3));
  platform::JobEnding ending;
  EXPECT_TRUE(platform::TakeJobEnding(job, ending) && ending.printed);
  EXPECT_FALSE(std::filesystem::exists(spool_file));
  ClosePrinter(printer);
}

}  // namespace
}  // namespace spooler_test
