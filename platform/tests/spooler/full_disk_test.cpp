// A full disk under the machine root: the spooler's calls fail with the
// system's words, a port that finds no room puts its job in error with them,
// a failure or an end that cannot be recorded is kept by the process holding
// the job until it can, and once there is room a restart prints the job
// whole. The machine root is a small file system of the test's own (a user
// and mount namespace); where the system refuses namespaces the test is skipped.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/machine_root.h"
#include "platform/spooler/internal/despooler.h"
#include "platform/spooler/internal/port_turn.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

using platform::spool::DespoolStop;
using platform::spool::SpoolDatabase;

constexpr int kNoNamespaces = 77;

bool WriteProcFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Makes the folder a file system of the size given, of this process's own.
bool MountSmallFileSystem(const std::filesystem::path& folder, const char* size) {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return false;
  return mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, (std::string("size=") + size).c_str()) == 0;
}

// Makes the machine root a 4 MB file system of this process's own.
bool MountSmallMachineRoot() {
  return MountSmallFileSystem(platform::MachineRoot(), "4m") && platform::EnsureMachineRootLayout();
}

std::filesystem::path Filler(int n) { return platform::MachineRoot() / ("filler-" + std::to_string(n)); }

// Fills the file system with one-page files until no room is left; how many.
int FillDisk() {
  const std::string page(4096, 'f');
  int n = 0;
  for (;; ++n) {
    int fd = open(Filler(n).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) break;
    const bool whole = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    close(fd);
    if (!whole) {
      unlink(Filler(n).c_str());
      break;
    }
  }
  return n;
}

void FreePages(int filled, int pages) {
  for (int n = filled - 1; n >= 0 && n >= filled - pages; --n) unlink(Filler(n).c_str());
}

// The spool database's write-ahead log cut to nothing, so its next write needs room.
bool EmptyWriteAheadLog() {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2((platform::StateFolder() / "spool.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK;
  if (ok) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, 10000);
    ok = sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close_v2(db);
  return ok;
}

// Holds a port file as a job sending to it does, so that no job takes its turn there.
int HoldPort(const std::filesystem::path& port_file) {
  int fd = open(port_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  int stand_in = -1;
  std::string held_by;
  if (fd >= 0 && platform::spool::TakePortFileTurn(fd, stand_in, held_by) != platform::spool::PortTurn::kTaken) {
    close(fd);
    fd = -1;
  }
  if (stand_in >= 0) {  // the test's own file system takes the lock on the file itself, or the test says so
    close(stand_in);
    close(fd);
    fd = -1;
  }
  return fd;
}

bool WriterStopped(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

#define CHECK_OR_EXIT(condition, code)                       \
  do {                                                       \
    if (!(condition)) {                                      \
      std::fprintf(stderr, "failed: %s\n", #condition);      \
      return code;                                           \
    }                                                        \
  } while (0)

// Prints Pattern(args[1], 6) to the output file args[0] of printer P and stops
// itself once the last byte went out, before the port confirmed it.
INKHOST_CHILD_MAIN(print_and_stop_after_last_byte) {
  platform::spool::StopDespoolingAt(DespoolStop::kLastByteSent);
  HANDLE printer = nullptr;
  if (!OpenPrinterA("P", &printer, nullptr)) return 10;
  DWORD job = StartDoc(printer, "ended on a full disk", args.at(0).c_str());
  if (!job) return 11;
  std::ofstream(Flag("job")) << job;
  if (!Write(printer, Pattern(std::stoul(args.at(1)), 6)) || !EndDocPrinter(printer)) return 12;
  ClosePrinter(printer);
  return platform::WaitForDespooling(60000) ? 0 : 13;
}

INKHOST_CHILD_MAIN(full_disk) {
  if (!MountSmallMachineRoot()) return kNoNamespaces;
  AddPrinter("P", "LPT1:");
  HANDLE printer = nullptr;
  CHECK_OR_EXIT(OpenPrinterA("P", &printer, nullptr), 20);

  // A job that waits for its port while the disk fills up.
  const char* output = "C:\\out1.prn";
  const auto output_path = platform::DriveFolder('c') / "out1.prn";
  int port = HoldPort(output_path);
  CHECK_OR_EXIT(port >= 0, 21);
  const auto document = Pattern(300000, 5);
  DWORD job = StartDoc(printer, "doc", output);
  CHECK_OR_EXIT(job != 0 && Write(printer, document) && EndDocPrinter(printer), 22);
  CHECK_OR_EXIT(EmptyWriteAheadLog(), 23);
  const int filled = FillDisk();
  CHECK_OR_EXIT(filled > 8, 24);

  // Calls that need a row written fail with the system's words.
  CHECK_OR_EXIT(StartDoc(printer, "no room") == 0 && GetLastError() == ERROR_DISK_FULL, 25);
  CHECK_OR_EXIT(!SetJobA(printer, job, 0, nullptr, JOB_CONTROL_CANCEL) && GetLastError() == ERROR_DISK_FULL, 26);
  CHECK_OR_EXIT(!SetJobA(printer, job, 0, nullptr, JOB_CONTROL_PAUSE) && GetLastError() == ERROR_DISK_FULL, 27);

  // This process shows why the job it holds waits: its attempt cannot be recorded.
  auto shows = [&](const std::string& text) {
    return WaitUntil([&] {
      auto seen = GetJobSnapshot(printer, job);
      return seen && (seen->status & JOB_STATUS_ERROR) && seen->status_text == text;
    });
  };
  close(port);
  CHECK_OR_EXIT(shows("the attempt cannot be recorded: the disk is full (error 112)"), 28);
  // Room for the attempt's record, not for the document: the port finds no
  // room, and the job's failure cannot be recorded, yet this process shows it.
  FreePages(filled, 8);
  CHECK_OR_EXIT(shows("the port stopped taking data: the disk is full (error 112)"), 29);
  // Once there is room the failure is recorded, and a restart prints the job whole.
  FreePages(filled, filled);
  CHECK_OR_EXIT(WaitUntil([&] {
                  auto row = SpoolDatabase::Get().FindJob(job);
                  return row && row->error == ERROR_DISK_FULL;
                }),
                30);
  CHECK_OR_EXIT(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_RESTART), 31);
  CHECK_OR_EXIT(WaitUntil([&] { return !GetJobSnapshot(printer, job); }), 32);
  platform::JobEnding ending;
  CHECK_OR_EXIT(platform::TakeJobEnding(job, ending) && ending.printed, 33);
  CHECK_OR_EXIT(ReadHostFile(output_path) == document, 34);

  // A document cut short by the full disk and aborted goes once its row can be removed.
  DWORD cut = StartDoc(printer, "cut short", "C:\\out3.prn");
  CHECK_OR_EXIT(cut != 0, 35);
  CHECK_OR_EXIT(EmptyWriteAheadLog(), 35);
  int cut_filled = FillDisk();
  CHECK_OR_EXIT(!Write(printer, Pattern(100000, 7)) && GetLastError() == ERROR_DISK_FULL, 36);
  CHECK_OR_EXIT(AbortPrinter(printer), 37);
  FreePages(cut_filled, cut_filled);
  CHECK_OR_EXIT(WaitUntil([&] { return !GetJobSnapshot(printer, cut); }), 38);
  CHECK_OR_EXIT(platform::TakeJobEnding(cut, ending) && !ending.printed, 39);

  // A job whose port has every byte while its end cannot be recorded keeps
  // its row and spool file until the end is recorded; it counts printed.
  const auto second_path = platform::DriveFolder('c') / "out2.prn";
  platform::testing::ChildProcess writer("print_and_stop_after_last_byte", {"C:\\out2.prn", "20000"});
  CHECK_OR_EXIT(WaitUntil([&] { return WriterStopped(writer.pid()); }, 20000), 40);
  DWORD second = 0;
  std::ifstream(Flag("job")) >> second;
  CHECK_OR_EXIT(second != 0, 41);
  char name[32];
  std::snprintf(name, sizeof name, "%08u.spl", second);
  const auto spool_file = platform::SpoolFolder() / name;
  CHECK_OR_EXIT(EmptyWriteAheadLog(), 42);
  const int refilled = FillDisk();
  kill(writer.pid(), SIGCONT);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  CHECK_OR_EXIT(SpoolDatabase::Get().FindJob(second).has_value(), 43);
  CHECK_OR_EXIT(std::filesystem::exists(spool_file), 44);
  FreePages(refilled, refilled);
  int exit_code = -1;
  CHECK_OR_EXIT(writer.WaitFor(20000, exit_code) && exit_code == 0, 45);
  CHECK_OR_EXIT(platform::TakeJobEnding(second, ending) && ending.printed, 46);
  CHECK_OR_EXIT(!std::filesystem::exists(spool_file), 47);
  CHECK_OR_EXIT(ReadHostFile(second_path) == Pattern(20000, 6), 48);
  ClosePrinter(printer);
  return 0;
}

// Prints 40,000 bytes to P, whose port file's file system has 24 KB left,
// and checks, while it owns the job, that the job is in error with the bytes
// that reached the file counted, as the database keeps them for every process.
INKHOST_CHILD_MAIN(fill_the_port_and_exit) {
  const auto port_file = platform::MachineRoot() / "small" / "port.prn";
  HANDLE printer = nullptr;
  CHECK_OR_EXIT(OpenPrinterA("P", &printer, nullptr), 52);
  const auto document = Pattern(40000, 8);
  const DWORD job = StartDoc(printer, "fills the port");
  CHECK_OR_EXIT(job != 0 && Write(printer, document) && EndDocPrinter(printer), 53);
  std::optional<JobSnapshot> seen;
  CHECK_OR_EXIT(WaitUntil([&] {
                  seen = GetJobSnapshot(printer, job);
                  return seen && (seen->status & JOB_STATUS_ERROR);
                }),
                54);
  std::fprintf(stderr, "%s\n", seen->status_text.c_str());
  CHECK_OR_EXIT(seen->status_text == "the port stopped taking data: the disk is full (error 112)", 55);
  const auto written = ReadHostFile(port_file);
  std::fprintf(stderr, "%zu bytes in the port file, %lu counted\n", written.size(),
               static_cast<unsigned long>(seen->pages_printed));
  CHECK_OR_EXIT(!written.empty() && written.size() < document.size(), 56);
  CHECK_OR_EXIT(std::equal(written.begin(), written.end(), document.begin()), 57);
  CHECK_OR_EXIT(seen->pages_printed == written.size(), 58);  // a document of bare writes counts bytes
  const auto row = SpoolDatabase::Get().FindJob(job);
  CHECK_OR_EXIT(row && row->bytes_printed == static_cast<std::int64_t>(written.size()), 59);
  ClosePrinter(printer);
  return 0;
}

// A port file on a 64 KB file system with 24 KB left: a process's 40,000
// bytes fill it part-way, and once that process has gone, the job in error
// still shows the bytes that reached the file (as `machine jobs` does after
// `machine print` gave up).
INKHOST_CHILD_MAIN(port_fills_up_part_way) {
  const auto folder = platform::MachineRoot() / "small";
  CHECK_OR_EXIT(platform::EnsureMachineRootLayout() && std::filesystem::create_directory(folder), 50);
  if (!MountSmallFileSystem(folder, "64k")) return kNoNamespaces;
  std::ofstream(folder / "filler", std::ios::binary) << std::string(40 << 10, 'f');
  const auto port_file = folder / "port.prn";
  CHECK_OR_EXIT(platform::SetSpoolerPort("LPT1:", port_file.string()) == ERROR_SUCCESS, 51);
  AddPrinter("P", "LPT1:");
  {
    platform::testing::ChildProcess writer("fill_the_port_and_exit");
    const int exit_code = writer.Wait();
    if (exit_code != 0) return exit_code;
  }
  HANDLE printer = nullptr;
  CHECK_OR_EXIT(OpenPrinterA("P", &printer, nullptr), 60);
  platform::spool::SweepJobs(true);  // as the next program that lists the jobs does
  const auto rows = SpoolDatabase::Get().ListJobs("P");
  CHECK_OR_EXIT(rows.size() == 1, 61);
  const auto written = ReadHostFile(port_file);
  std::fprintf(stderr, "after its writer has gone: %zu bytes in the port file, %lld counted\n", written.size(),
               static_cast<long long>(rows[0].bytes_printed));
  CHECK_OR_EXIT(rows[0].error != 0, 62);
  CHECK_OR_EXIT(rows[0].bytes_printed == static_cast<std::int64_t>(written.size()), 63);
  // Paused as well, it still shows them.
  CHECK_OR_EXIT(SetJobA(printer, rows[0].id, 0, nullptr, JOB_CONTROL_PAUSE), 64);
  platform::spool::SweepJobs(true);
  const auto paused = SpoolDatabase::Get().ListJobs("P");
  CHECK_OR_EXIT(paused.size() == 1 && paused[0].paused, 65);
  CHECK_OR_EXIT(paused[0].bytes_printed == static_cast<std::int64_t>(written.size()), 66);
  ClosePrinter(printer);
  return 0;
}

TEST_F(SpoolerTest, APortThatFillsUpPartWayCountsTheBytesItTook) {
  platform::testing::ChildProcess child("port_fills_up_part_way");
  int exit_code = -1;
  ASSERT_TRUE(child.WaitFor(60000, exit_code));
  if (exit_code == kNoNamespaces) GTEST_SKIP() << "the system refuses user and mount namespaces";
  EXPECT_EQ(exit_code, 0) << "the step of that number failed (see its output)";
}

TEST_F(SpoolerTest, AFullDiskFailsTheCallsThatNeedItAndLosesNoJob) {
  platform::testing::ChildProcess child("full_disk");
  int exit_code = -1;
  ASSERT_TRUE(child.WaitFor(60000, exit_code));
  if (exit_code == kNoNamespaces) GTEST_SKIP() << "the system refuses user and mount namespaces";
  EXPECT_EQ(exit_code, 0) << "the step of that number failed (see its output)";
}

}  // namespace
}  // namespace spooler_test
