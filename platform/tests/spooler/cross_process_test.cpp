// Jobs seen and controlled from another process, and writers that die.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/internal/change_counter.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

constexpr std::size_t kPart = 64 * 1024;

void Raise(const std::string& name) { std::ofstream(Flag(name)) << "1"; }
bool Raised(const std::string& name) { return std::filesystem::exists(Flag(name)); }

// Writes one part, raises "written", waits for "go", writes a second part and
// ends the document. Exit code 0 when every write was taken, 3 when a write was
// refused as cancelled, other codes for failures.
INKHOST_CHILD_MAIN(two_part_writer) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  DWORD job = StartDoc(printer, "two parts");
  if (!job) return 11;
  std::ofstream(Flag("job")) << job;
  if (!Write(printer, Pattern(kPart, 1))) return 12;
  Raise("written");
  if (!WaitUntil([] { return Raised("go"); }, 20000)) return 13;
  int code = 0;
  if (!Write(printer, Pattern(kPart, 2))) code = GetLastError() == ERROR_PRINT_CANCELLED ? 3 : 14;
  EndDocPrinter(printer);
  ClosePrinter(printer);
  platform::WaitForDespooling(20000);
  return code;
}

DWORD ReadJobId() {
  DWORD id = 0;
  std::ifstream(Flag("job")) >> id;
  return id;
}

std::vector<BYTE> Concat(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  auto all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// The printer's job count as GetPrinter gives it.
DWORD JobsOf(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterA(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (needed == 0 || !GetPrinterA(printer, 2, buffer.data(), needed, &needed)) return ~0u;
  PRINTER_INFO_2A info{};
  std::memcpy(&info, buffer.data(), sizeof info);
  return info.cJobs;
}

// Job lists and counts are kept between calls: every write, of this process
// or another, shows at once.
TEST_F(SpoolerTest, KeptJobCountsFollowTheWritesOfEveryProcess) {
  AddPrinter("Shared Laser", "LPT1:");
  HANDLE printer = Open("Shared Laser");
  ASSERT_TRUE(SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
  EXPECT_EQ(JobsOf(printer), 0u);
  EXPECT_EQ(JobsOf(printer), 0u);
  platform::testing::ChildProcess writer("spool_and_exit", {"Shared Laser"});
  ASSERT_EQ(writer.Wait(), 0);
  EXPECT_EQ(JobsOf(printer), 1u) << "another process's job";
  DWORD left = ReadJobId();
  ClosePrinter(Open("Shared Laser"));  // opening sweeps over the kept list: the job is taken over
  DWORD own = StartDoc(printer, "own");
  ASSERT_NE(own, 0u);
  EXPECT_EQ(JobsOf(printer), 2u) << "this process's job";
  ASSERT_TRUE(Write(printer, Pattern(100, 3)));
  ASSERT_TRUE(EndDocPrinter(printer));
  EXPECT_EQ(JobsOf(printer), 2u);
  ASSERT_TRUE(SetJobA(printer, left, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_TRUE(WaitUntil([&] { return JobsOf(printer) == 1u; }));
  ASSERT_TRUE(SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_TRUE(WaitUntil([&] { return JobsOf(printer) == 0u; }));
  ClosePrinter(printer);
}

// Sets the comment of printer args[0] to args[1] through the spooler.
INKHOST_CHILD_MAIN(comment_printer) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  PRINTER_INFO_1A info{};
  info.pComment = const_cast<LPSTR>(args.at(1).c_str());
  const bool set = SetPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info), 0);
  ClosePrinter(printer);
  return set ? 0 : 11;
}

// The printer's comment as GetPrinter gives it.
std::string CommentOf(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterA(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (needed == 0 || !GetPrinterA(printer, 2, buffer.data(), needed, &needed)) return "(failed)";
  PRINTER_INFO_2A info{};
  std::memcpy(&info, buffer.data(), sizeof info);
  return info.pComment ? info.pComment : "";
}

// An open handle may keep the printer's record it read, but never past a
// change: every change, of this process or another, shows at once.
TEST_F(SpoolerTest, PrinterRecordThroughAnOpenHandleFollowsEveryChange) {
  AddPrinter("Shared Laser", "LPT1:");
  HANDLE printer = Open("Shared Laser");
  EXPECT_EQ(CommentOf(printer), "");
  EXPECT_EQ(CommentOf(printer), "");
  HANDLE other = Open("Shared Laser");
  PRINTER_INFO_1A info{};
  info.pComment = const_cast<LPSTR>("by this process");
  ASSERT_TRUE(SetPrinterA(other, 1, reinterpret_cast<LPBYTE>(&info), 0));
  ClosePrinter(other);
  EXPECT_EQ(CommentOf(printer), "by this process");
  platform::testing::ChildProcess writer("comment_printer", {"Shared Laser", "by another process"});
  ASSERT_EQ(writer.Wait(), 0);
  EXPECT_EQ(CommentOf(printer), "by another process");
  EXPECT_EQ(CommentOf(printer), "by another process");
  HANDLE again = Open("Shared Laser");
  EXPECT_EQ(CommentOf(again), "by another process");
  ClosePrinter(again);
  ClosePrinter(printer);
}

// Deletes printer args[0] through the spooler.
INKHOST_CHILD_MAIN(delete_printer) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  const bool deleted = DeletePrinter(printer);
  ClosePrinter(printer);
  return deleted ? 0 : 11;
}

// Printer records are kept between opens too, but never past a change: every
// change, of this process, another or straight to the registry, shows at the
// next open under any spelling of the name.
TEST_F(SpoolerTest, PrinterRecordKeptBetweenOpensFollowsEveryChange) {
  AddPrinter("Shared Laser", "LPT1:");
  auto comment_on_open = [](const char* name) {
    HANDLE printer = nullptr;
    if (!OpenPrinterA(name, &printer, nullptr)) return std::string("(not opened)");
    std::string comment = CommentOf(printer);
    ClosePrinter(printer);
    return comment;
  };
  EXPECT_EQ(comment_on_open("Shared Laser"), "");
  EXPECT_EQ(comment_on_open("SHARED LASER"), "");

  HANDLE printer = Open("Shared Laser");
  PRINTER_INFO_1A info{};
  info.pComment = const_cast<LPSTR>("by this process");
  ASSERT_TRUE(SetPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info), 0));
  ClosePrinter(printer);
  EXPECT_EQ(comment_on_open("shared laser"), "by this process");

  platform::testing::ChildProcess writer("comment_printer", {"Shared Laser", "by another process"});
  ASSERT_EQ(writer.Wait(), 0);
  EXPECT_EQ(comment_on_open("Shared Laser"), "by another process");

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\Shared Laser", 0,
                          KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const char by_hand[] = "by hand";
  ASSERT_EQ(RegSetValueExA(key, "Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(by_hand), sizeof by_hand),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(comment_on_open("Shared Laser"), "by hand");

  platform::testing::ChildProcess remover("delete_printer", {"Shared Laser"});
  ASSERT_EQ(remover.Wait(), 0);
  EXPECT_EQ(comment_on_open("Shared Laser"), "(not opened)");
}

// A writer that died between announcing its write and ending it leaves the
// change counter odd: nothing is kept until a write ends again.
TEST_F(SpoolerTest, AfterAWriterDiedMidWriteNothingIsKept) {
  AddPrinter("Shared Laser", "LPT1:");
  HANDLE printer = Open("Shared Laser");
  EXPECT_EQ(JobsOf(printer), 0u);
  platform::internal::ChangeCounter died(platform::StateFolder() / "spool.db-changes");
  died.BeginWrite();
  auto insert_row = [] {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((platform::StateFolder() / "spool.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO jobs(printer, document) VALUES('Shared Laser', 'raw row')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  };
  insert_row();
  EXPECT_EQ(JobsOf(printer), 1u);
  insert_row();  // with the counter unchanged
  EXPECT_EQ(JobsOf(printer), 2u);
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, AnotherProcessPausesResumesAndFollowsTheJob) {
  AddPrinter("Shared Laser", "LPT1:");
  auto port_file = platform::MachineRoot() / "ports" / "LPT1";
  platform::testing::ChildProcess writer("two_part_writer", {"Shared Laser"});
  ASSERT_TRUE(WaitUntil([] { return Raised("written"); }));
  HANDLE printer = Open("Shared Laser");
  DWORD job = ReadJobId();
  ASSERT_TRUE(WaitUntil([&] {
    auto s = GetJobSnapshot(printer, job);
    return s && s->pages_printed == kPart;
  })) << "the printed count follows the bytes that reached the port while the document is open";
  auto s = GetJobSnapshot(printer, job);
  EXPECT_EQ(s->status & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING), JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING);
  EXPECT_EQ(s->document, "two parts");

  ASSERT_TRUE(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_PAUSE));
  Raise("go");
  // The writer ends its document and exits; the paused job goes to the
  // sender with the open port, and goes on from where the writer was.
  EXPECT_EQ(writer.Wait(), 0);
  s = GetJobSnapshot(printer, job);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size, 2 * kPart);
  EXPECT_EQ(s->status & JOB_STATUS_PAUSED, JOB_STATUS_PAUSED);
  EXPECT_EQ(s->pages_printed, kPart) << "handed over, not taken over: nothing is sent again";
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(ReadHostFile(port_file).size(), kPart) << "a paused job sends nothing";

  ASSERT_TRUE(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_RESUME));
  EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(printer, job); }));
  EXPECT_TRUE(ReadHostFile(port_file) == Concat(Pattern(kPart, 1), Pattern(kPart, 2)))
      << "the port file holds the job once";
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, AnotherProcessCancelsAJobWhileItIsWritten) {
  AddPrinter("Shared Laser", "LPT1:");
  platform::testing::ChildProcess writer("two_part_writer", {"Shared Laser"});
  ASSERT_TRUE(WaitUntil([] { return Raised("written"); }));
  HANDLE printer = Open("Shared Laser");
  DWORD job = ReadJobId();
  ASSERT_TRUE(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_CANCEL));
  auto s = GetJobSnapshot(printer, job);
  ASSERT_TRUE(s) << "the job stays until its writer lets go";
  EXPECT_EQ(s->status & JOB_STATUS_DELETING, JOB_STATUS_DELETING);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the writer's despooler sees the cancel
  Raise("go");
  EXPECT_EQ(writer.Wait(), 3) << "the writer's next write is refused as cancelled";
  EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(printer, job); }));
  EXPECT_FALSE(std::filesystem::exists(platform::SpoolFolder() / "00000001.spl"));
  ClosePrinter(printer);
}

// Writes part of a document, raises "written" and waits to be killed.
INKHOST_CHILD_MAIN(killed_writer) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  DWORD job = StartDoc(printer, "half");
  std::ofstream(Flag("job")) << job;
  if (!Write(printer, Pattern(kPart, 1))) return 12;
  Raise("written");
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

// Spools a whole document to a paused printer and exits.
INKHOST_CHILD_MAIN(spool_and_exit) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  DWORD job = StartDoc(printer, "left behind");
  std::ofstream(Flag("job")) << job;
  if (!Write(printer, Pattern(kPart, 5))) return 12;
  if (!EndDocPrinter(printer)) return 13;
  ClosePrinter(printer);
  return 0;
}

int IntegrityCheck() {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open((platform::StateFolder() / "spool.db").c_str(), &db) == SQLITE_OK) {
    sqlite3_exec(
        db, "PRAGMA integrity_check;",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += values[0] ? values[0] : "";
          return 0;
        },
        &result, nullptr);
  }
  sqlite3_close(db);
  return result == "ok" ? 0 : 1;
}

TEST_F(SpoolerTest, WriterKilledMidJobIsMarkedAndItsDataRemoved) {
  AddPrinter("Shared Laser", "LPT1:");
  auto port_file = platform::MachineRoot() / "ports" / "LPT1";
  {
    platform::testing::ChildProcess writer("killed_writer", {"Shared Laser"});
    ASSERT_TRUE(WaitUntil([] { return Raised("written"); }));
    writer.Kill();
    writer.Wait();
  }
  DWORD job = ReadJobId();
  HANDLE printer = Open("Shared Laser");  // opening sweeps the jobs
  auto s = GetJobSnapshot(printer, job);
  ASSERT_TRUE(s) << "the half job stays visible, marked";
  EXPECT_EQ(s->status & (JOB_STATUS_ERROR | JOB_STATUS_DELETING), JOB_STATUS_ERROR | JOB_STATUS_DELETING);
  EXPECT_FALSE(s->status_text.empty());
  EXPECT_EQ(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_RESTART), FALSE) << "a half document is never printed again";
  EXPECT_FALSE(std::filesystem::exists(platform::SpoolFolder() / "00000001.spl"));
  auto printed = ReadHostFile(port_file);
  auto sent = Pattern(kPart, 1);
  EXPECT_LE(printed.size(), sent.size());
  EXPECT_TRUE(std::equal(printed.begin(), printed.end(), sent.begin())) << "only what was written, in order";
  EXPECT_EQ(IntegrityCheck(), 0);

  // The next job on the printer is not held up by the marked one.
  DWORD next = StartDoc(printer, "next");
  ASSERT_TRUE(Write(printer, Pattern(100, 9)));
  ASSERT_TRUE(EndDocPrinter(printer));
  EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(printer, next); }));
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, WriterKilledMidJobKeepsShowingWhatItSpooled) {
  // The port cannot be opened (it is a folder), so the writer's despooler
  // never got to publish the size of what was written.
  ASSERT_EQ(platform::SetSpoolerPort("USB001:", root_.path().string()), ERROR_SUCCESS);
  AddPrinter("Broken Port", "USB001:");
  {
    platform::testing::ChildProcess writer("killed_writer", {"Broken Port"});
    ASSERT_TRUE(WaitUntil([] { return Raised("written"); }));
    writer.Kill();
    writer.Wait();
  }
  DWORD job = ReadJobId();
  HANDLE printer = Open("Broken Port");  // opening sweeps the jobs
  auto s = GetJobSnapshot(printer, job);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status & JOB_STATUS_DELETING, JOB_STATUS_DELETING);
  EXPECT_EQ(s->size, kPart) << "the bytes that were spooled stay shown until the job goes";
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, CompleteJobLeftByAnEndedProcessIsTakenOverAndPrinted) {
  AddPrinter("Shared Laser", "LPT1:");
  HANDLE printer = Open("Shared Laser");
  ASSERT_TRUE(SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
  platform::testing::ChildProcess writer("spool_and_exit", {"Shared Laser"});
  ASSERT_EQ(writer.Wait(), 0);
  DWORD job = ReadJobId();
  auto s = GetJobSnapshot(printer, job);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size, kPart);
  EXPECT_EQ(s->status & JOB_STATUS_SPOOLING, 0u);
  ASSERT_TRUE(SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_RESUME));
  DWORD count = 0;
  DWORD needed = 0;
  EnumJobsA(printer, 0, 10, 1, nullptr, 0, &needed, &count);  // sweeps: this process takes the job over
  EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(printer, job); }));
  EXPECT_TRUE(ReadHostFile(platform::MachineRoot() / "ports" / "LPT1") == Pattern(kPart, 5));
  ClosePrinter(printer);
}

}  // namespace
}  // namespace spooler_test
