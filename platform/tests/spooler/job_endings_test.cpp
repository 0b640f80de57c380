// The spooler keeps how each job left the queue, printed or removed unprinted
// and why, until the program waiting for it takes it; endings nobody takes
// do not pile up.
#include <sqlite3.h>

#include "platform/machine_root.h"
#include "platform/spooler/internal/spool_database.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

// Sends jobs out of the queue by different routes through the print calls, then takes each ending
// by job id and compares its printed flag, error and reason. The table's rows only have to return
// a job id: a shared loop points the port at a file and adds the printer before each row, and
// clears the printer away after it. How long endings are kept is tested one layer down, on rows
// inserted and ended directly in the spool database, while separate SQLite connections to the same
// file back-date and count them.
struct EndingCase {
  const char* what;
  // Queues a job on printer "P" (on LPT1:, open as handle) and makes it leave
  // the queue; its id.
  std::function<DWORD(HANDLE handle)> end_job;
  bool printed;
  DWORD error;
  const char* reason;
};

// Leaves the document open, so the caller decides how it finishes: EndDocPrinter or AbortPrinter.
DWORD SpooledJob(HANDLE handle, const std::vector<BYTE>& bytes, DWORD mode = 0) {
  DWORD job = StartDoc(handle, "ending", nullptr, mode);
  EXPECT_NE(job, 0u);
  EXPECT_TRUE(Write(handle, bytes));
  return job;
}

// A job of this process held by its paused printer, whole.
DWORD HeldJob(HANDLE handle) {
  // Pausing comes first: a job ended on a running printer could print and leave the queue before
  // the caller cancels, purges or deletes it.
  EXPECT_TRUE(SetPrinterA(handle, 0, nullptr, PRINTER_CONTROL_PAUSE));
  DWORD job = SpooledJob(handle, Pattern(3000, 2));
  EXPECT_TRUE(EndDocPrinter(handle));
  return job;
}

void Cancel(HANDLE handle, DWORD job) { EXPECT_TRUE(SetJobA(handle, job, 0, nullptr, JOB_CONTROL_CANCEL)); }

TEST_F(SpoolerTest, EveryWayAJobLeavesTheQueueKeepsHowItEndedForItsWaiter) {
  const EndingCase cases[] = {
      {"printed to its port",
       [](HANDLE h) {
         DWORD job = SpooledJob(h, Pattern(5000, 1));
         EXPECT_TRUE(EndDocPrinter(h));
         return job;
       },
       true, ERROR_SUCCESS, ""},
      {"cancelled while its paused printer held it",
       [](HANDLE h) {
         DWORD job = HeldJob(h);
         Cancel(h, job);
         return job;
       },
       false, ERROR_PRINT_CANCELLED, "it was cancelled"},
      {"cancelled while it waited in error",
       [&](HANDLE h) {
         // A folder cannot be opened for writing, so the job fails and stays queued in error. The
         // loop points LPT1: back at a file before the next row.
         EXPECT_EQ(platform::SetSpoolerPort("LPT1:", root_.path().string()), ERROR_SUCCESS);  // a folder
         DWORD job = SpooledJob(h, Pattern(3000, 3));
         EXPECT_TRUE(EndDocPrinter(h));
         // The expected reason mentions the error, so the cancel has to wait until the job's
         // status shows it.
         EXPECT_TRUE(WaitUntil([&] {
           auto snapshot = GetJobSnapshot(h, job);
           return snapshot && (snapshot->status & JOB_STATUS_ERROR);
         }));
         Cancel(h, job);
         return job;
       },
       false, ERROR_PRINT_CANCELLED, "it was cancelled while in error ("},
      {"cancelled with nobody sending it (a data type that is held)",
       [](HANDLE h) {
         DOC_INFO_1A info{const_cast<LPSTR>("held"), nullptr, const_cast<LPSTR>("NT EMF 1.008")};
         DWORD job = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&info));
         EXPECT_TRUE(Write(h, Pattern(100, 4)));
         EXPECT_TRUE(EndDocPrinter(h));
         Cancel(h, job);
         return job;
       },
       false, ERROR_PRINT_CANCELLED, "it was cancelled"},
      {"purged with its printer's queue",
       [](HANDLE h) {
         DWORD job = HeldJob(h);
         EXPECT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PURGE));
         return job;
       },
       false, ERROR_PRINT_CANCELLED, "it was cancelled"},
      {"its printer removed",
       [](HANDLE h) {
         DWORD job = HeldJob(h);
         // The handle stays open after this; the loop still polls the job through it and then
         // closes it.
         EXPECT_TRUE(DeletePrinter(h));
         return job;
       },
       false, ERROR_PRINT_CANCELLED, "its printer was removed"},
      {"written straight to its port",
       [](HANDLE h) {
         DWORD job = SpooledJob(h, Pattern(4000, 5), DI_CHANNEL_WRITE);
         EXPECT_TRUE(EndDocPrinter(h));
         return job;
       },
       true, ERROR_SUCCESS, ""},
      {"written straight to its port and aborted",
       [](HANDLE h) {
         DWORD job = SpooledJob(h, Pattern(4000, 6), DI_CHANNEL_WRITE);
         EXPECT_TRUE(AbortPrinter(h));
         return job;
       },
       false, ERROR_PRINT_CANCELLED, "it was cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(platform::SetSpoolerPort("LPT1:", (root_.path() / "lpt1.prn").string()), ERROR_SUCCESS);
    AddPrinter("P", "LPT1:");
    HANDLE handle = Open("P");
    const DWORD job = c.end_job(handle);
    // A spooled job may still be printing when EndDocPrinter returns, so its ending is asked for
    // only once the job has left the queue.
    ASSERT_TRUE(WaitUntil([&] { return !GetJobSnapshot(handle, job); }));
    ClosePrinter(handle);
    platform::JobEnding ending;
    ASSERT_TRUE(platform::TakeJobEnding(job, ending));
    EXPECT_EQ(ending.printed, c.printed);
    EXPECT_EQ(ending.error, c.error);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It lets a row stop at "while in error (" and leave the error text that follows open.
    EXPECT_EQ(ending.reason.rfind(c.reason, 0), 0u) << ending.reason;
    EXPECT_FALSE(platform::TakeJobEnding(job, ending)) << "taking an ending drops it";
    // The next case on a fresh printer.
    if (OpenPrinterA("P", &handle, nullptr)) {
      // Rows built on HeldJob leave the printer paused; kept, it would hold the next row's job
      // too. The row that removed the printer itself finds nothing to open here.
      EXPECT_TRUE(DeletePrinter(handle));
      ClosePrinter(handle);
    }
  }
}

// A program whose documents a library starts finds its own job: the one its
// process started last, spooled or written straight to the port; a document
// that could not start changes nothing.
TEST_F(SpoolerTest, AProcessFindsTheJobItStartedLast) {
  ASSERT_EQ(platform::SetSpoolerPort("LPT1:", (root_.path() / "lpt1.prn").string()), ERROR_SUCCESS);
  AddPrinter("P", "LPT1:");
  HANDLE handle = Open("P");
  for (const DWORD mode : {DWORD{0}, DI_CHANNEL_WRITE}) {
    SCOPED_TRACE(mode);
    const DWORD job = SpooledJob(handle, Pattern(100, 7), mode);
    EXPECT_EQ(platform::LastJobStartedByThisProcess(), job);
    // SpooledJob's document is still open on this handle, so the start is refused with 0, and the
    // remembered id must not become that 0.
    EXPECT_EQ(StartDoc(handle, "a second document while one is open"), 0u);
    EXPECT_EQ(platform::LastJobStartedByThisProcess(), job);
    // Frees the handle for the second mode, whose StartDoc would otherwise be refused as well.
    EXPECT_TRUE(EndDocPrinter(handle));
  }
  ClosePrinter(handle);
}

std::int64_t CountKeptEndings() {
  // Stays -1 when the database cannot be opened or read, so a failure is not mistaken for an empty
  // table.
  std::int64_t count = -1;
  sqlite3* db = nullptr;
  if (sqlite3_open((platform::StateFolder() / "spool.db").c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM job_endings", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) count = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return count;
}

void AgeEnding(DWORD job, std::int64_t by_ms) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((platform::StateFolder() / "spool.db").c_str(), &db), SQLITE_OK);
  // Waits up to 10 s for another connection's lock instead of failing at once as busy.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "UPDATE job_endings SET ended_ms = ended_ms - ? WHERE job = ?", -1, &s, nullptr);
  sqlite3_bind_int64(s, 1, by_ms);
  sqlite3_bind_int64(s, 2, job);
  EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

TEST_F(SpoolerTest, EndingsNobodyTakesGoAfterAnHourAndBeyondTheNewestThousand) {
  auto& db = platform::spool::SpoolDatabase::Get();
  // Creates just a job row and its ending, with no document or port involved, which keeps a
  // thousand repetitions cheap.
  auto end_one = [&] {
    platform::spool::JobRow row;
    row.printer = "P";
    auto id = db.InsertJob(row);
    EXPECT_TRUE(id);
    platform::JobEnding printed;
    printed.printed = true;
    EXPECT_TRUE(db.EndJob(id.value_or(0), printed));
    return id.value_or(0);
  };
  const DWORD old = end_one();
  const DWORD recent = end_one();
  // The two ages straddle the limit of 3,600,000 ms: 3,660,000 here and 3,540,000 below. The
  // minute of slack keeps the test's own running time from tipping the recent one over.
  AgeEnding(old, 61 * 60 * 1000);
  AgeEnding(recent, 59 * 60 * 1000);
  // Recording this ending is what clears out the expired one, so it has to follow both updates.
  end_one();
  EXPECT_FALSE(db.TakeJobEnding(old)) << "an ending older than an hour went with the next one kept";
  EXPECT_TRUE(db.TakeJobEnding(recent));
  // The third ending is still kept, so 1,005 more make 1,006, and the six beyond the limit must
  // go.
  for (int i = 0; i < 1005; ++i) end_one();
  EXPECT_EQ(CountKeptEndings(), 1000);
}

}  // namespace
}  // namespace spooler_test
