// The job-queue program prints a job of the demo printer in a process of its
// own while this test reads the job's progress items as the status window
// does: through the job-progress client in its local mode, with a reader
// opened on the printer's name and the spooler's port of the printer. The
// pause, resume and cancel commands it writes back each act once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "journalfix.h"
#include "platform/byte_order.h"
#include "platform/directories.h"
#include "platform/spooler/spooler.h"
#include "progress/predecessor_cleanup.h"
#include "status/statwin/progress/progress_link.h"
#include "tests/demo_printer.h"
#include "tests/journal_fixture.h"
#include "tests/started_program.h"

namespace jobkeep {
namespace {

class ProgressReader : public testing::JournalFixture {
 protected:
  // Generous: the machine may be heavily loaded.
  static constexpr DWORD kDeadlineMs = 60000;
  static constexpr const char* kPrinter = "Demo Printer";
  static constexpr const char* kDocument = "Items of a printing job";
  enum : DWORD {
    kItemDocumentName = 1,
    kItemJobId = 3,
    kItemPaper = 21,
    kItemState = 101,
    kItemSheets = 102,
    kItemProgress = 103,
    kItemRemaining = 104,
    kItemCommand = 201,
  };

  template <typename Condition>
  static bool WaitUntil(Condition done, DWORD timeout_ms = kDeadlineMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Sleep(10);
    }
    return true;
  }

  void SetUp() override {
    JournalFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::InstallDemoPrinterOnLpt1File());
  }
  void TearDown() override {
    if (program_ && program_->Wait(0) == -1) {
      // A check failed while the job ran: the program goes, and with it what
      // it left for its port, so the progress program following its job ends too.
      program_->Kill();
      ClearDeadPredecessor(kPrinter, "LPT1");
    }
    program_.reset();
    EXPECT_TRUE(platform::WaitForAllDespooling(kDeadlineMs));
  }

  // The port the spooler gives for the printer (what a status window names).
  static std::string SpoolerPortOf(const char* printer) {
    HANDLE handle = nullptr;
    if (!OpenPrinterA(printer, &handle, nullptr)) return {};
    DWORD needed = 0;
    GetPrinterA(handle, 2, nullptr, 0, &needed);
    std::vector<std::uint64_t> buffer(needed / 8 + 1);
    std::string port;
    if (needed > 0 && GetPrinterA(handle, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
      if (info->pPortName != nullptr) port = info->pPortName;
    }
    ClosePrinter(handle);
    return port;
  }

  // The document name of the printer's spooler job `id`; empty when the spooler has no such job.
  static std::string SpoolerDocumentOf(const char* printer, DWORD id) {
    HANDLE handle = nullptr;
    if (!OpenPrinterA(printer, &handle, nullptr)) return {};
    DWORD needed = 0;
    DWORD returned = 0;
    EnumJobsA(handle, 0, 100, 1, nullptr, 0, &needed, &returned);
    std::vector<std::uint64_t> buffer(needed / 8 + 1);
    std::string document;
    if (needed > 0 && EnumJobsA(handle, 0, 100, 1, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed, &returned)) {
      const auto* jobs = reinterpret_cast<const JOB_INFO_1A*>(buffer.data());
      for (DWORD i = 0; i < returned; ++i) {
        if (jobs[i].JobId == id && jobs[i].pDocument != nullptr) document = jobs[i].pDocument;
      }
    }
    ClosePrinter(handle);
    return document;
  }

  // How often the program took a command from the channel (the channel logs each one taken).
  static int CommandsTaken() {
    std::ifstream in(platform::StateFolder() / "progchan-calls.log", std::ios::binary);
    int taken = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("PgGetItem(", 0) == 0 && line.find(", 201, buffer,") != std::string::npos) ++taken;
    }
    return taken;
  }

  // The item's bytes once the item is there (its size asked first, as a
  // reader does); nothing when it did not come within the time.
  std::vector<std::uint8_t> ItemOnceThere(DWORD item, DWORD timeout_ms = kDeadlineMs) {
    std::vector<std::uint8_t> bytes;
    WaitUntil([&] { return Item(item, &bytes); }, timeout_ms);
    return bytes;
  }
  bool Item(DWORD item, std::vector<std::uint8_t>* bytes) {
    DWORD size = 0;
    if (!link_.PgGetItem(reader_, job_, item, nullptr, 0, &size) || size == 0) return false;
    bytes->assign(size, 0xEE);
    DWORD got = 0;
    if (!link_.PgGetItem(reader_, job_, item, bytes->data(), size, &got) || got != size) return false;
    return true;
  }
  DWORD State() {
    std::vector<std::uint8_t> bytes;
    return Item(kItemState, &bytes) && bytes.size() == 4 ? platform::load_le32(bytes.data()) : 0xFFFFFFFF;
  }

  std::optional<testing::StartedProgram> program_;
  CProgressLink link_;
  DWORD reader_ = 0;
  DWORD job_ = 0;
};

TEST_F(ProgressReader, ReadsTheItemsOfAPrintingJobAndEachCommandActsOnce) {
  // The first sheet's device mode names a source, a media type and a paper
  // size of its own, none the value taken when a job has no device mode.
  propfix::DevModeBytes devmode = testing::DemoDevMode();
  platform::store_le16(devmode.data() + offsetof(DEVMODEA, dmDefaultSource), 15);
  platform::store_le32(devmode.data() + offsetof(DEVMODEA, dmMediaType), 3);
  const WORD paper_size = platform::load_le16(devmode.data() + offsetof(DEVMODEA, dmPaperSize));
  // The journal has no end yet: the program prints its sheets and goes on
  // waiting for more, so the job runs until it is cancelled.
  journalfix::JobDescription job = testing::DemoLpt1Job("~QN00001", testing::kSpool, 2);
  job.devmode = devmode;
  job.document = kDocument;
  job.end.clear();
  program_.emplace(WriteJob(job));
  ASSERT_TRUE(program_->started());

  ASSERT_NE(link_.Load("progchan.dll", kPrinter, 0), 0u);
  ASSERT_EQ(link_.m_mode, 0) << "a printer of this machine is read through the local channel";
  const std::string port = SpoolerPortOf(kPrinter);
  ASSERT_EQ(port, "LPT1:");
  // The channel appears, and the job on it, once the program has opened its
  // spooler document; a reader that finds no job yet is opened again.
  ASSERT_TRUE(WaitUntil([&] {
    if (reader_ == 0) reader_ = link_.PgOpenReader(kPrinter, port.c_str(), 1, nullptr);
    if (reader_ != 0 && link_.PgHasJobs(reader_)) job_ = link_.PgNextJob(reader_);
    if (job_ != 0) return true;
    if (reader_ != 0) link_.PgCloseReader(reader_);
    reader_ = 0;
    return false;
  })) << "no job announced on the channel of " << kPrinter << " and " << port;
  EXPECT_TRUE(link_.PgBeginJob(reader_, job_));

  // Item 3: the spooler job id of the program's document.
  const std::vector<std::uint8_t> id = ItemOnceThere(kItemJobId);
  ASSERT_EQ(id.size(), 4u);
  EXPECT_EQ(SpoolerDocumentOf(kPrinter, platform::load_le32(id.data())), kDocument);
  // Item 1: the document name; its size is its length with the NUL.
  const std::vector<std::uint8_t> name = ItemOnceThere(kItemDocumentName);
  ASSERT_EQ(name.size(), std::strlen(kDocument) + 1);
  EXPECT_EQ(std::string(name.begin(), name.end()), std::string(kDocument, std::strlen(kDocument) + 1));
  // Item 21: six bytes, source, media type and paper size of the first sheet.
  const std::vector<std::uint8_t> paper = ItemOnceThere(kItemPaper);
  ASSERT_EQ(paper.size(), 6u);
  EXPECT_EQ(platform::load_le16(paper.data()), 15);
  EXPECT_EQ(platform::load_le16(paper.data() + 2), 3);
  EXPECT_EQ(platform::load_le16(paper.data() + 4), paper_size);
  // Item 101: 1 while the job prints.
  ASSERT_TRUE(WaitUntil([&] { return State() == 1; })) << "state " << State();
  // Items 102 and 103: pairs {done, in total}, the progress in thousandths.
  const std::vector<std::uint8_t> sheets = ItemOnceThere(kItemSheets);
  ASSERT_EQ(sheets.size(), 8u);
  EXPECT_GT(platform::load_le32(sheets.data() + 4), 0u);
  EXPECT_LE(platform::load_le32(sheets.data()), platform::load_le32(sheets.data() + 4));
  const std::vector<std::uint8_t> progress = ItemOnceThere(kItemProgress);
  ASSERT_EQ(progress.size(), 8u);
  EXPECT_EQ(platform::load_le32(progress.data() + 4), 1000u);
  EXPECT_LE(platform::load_le32(progress.data()), 1000u);
  // Item 104 may be missing; when there, four bytes.
  std::vector<std::uint8_t> remaining;
  if (Item(kItemRemaining, &remaining)) {
    EXPECT_EQ(remaining.size(), 4u);
  }

  // Item 201: pause, then resume, each taken once and shown in item 101.
  const struct Command {
    DWORD value;
    DWORD state_after;
  } commands[] = {{1, 0x11}, {2, 1}};
  int taken = 0;
  for (const Command& command : commands) {
    SCOPED_TRACE(command.value);
    ASSERT_TRUE(link_.PgSetItem(reader_, job_, kItemCommand, &command.value));
    ASSERT_TRUE(WaitUntil([&] { return State() == command.state_after; })) << "state " << State();
    EXPECT_EQ(CommandsTaken(), ++taken);
  }
  // Cancel: the job ends, and the program with it.
  const DWORD cancel = 3;
  ASSERT_TRUE(link_.PgSetItem(reader_, job_, kItemCommand, &cancel));
  ASSERT_TRUE(WaitUntil([&] { return !link_.PgJobAlive(reader_, job_); })) << "the cancelled job still runs";
  link_.PgEndJob(reader_, job_);
  link_.PgCloseReader(reader_);
  reader_ = 0;
  EXPECT_EQ(program_->Wait(kDeadlineMs), 0);
  EXPECT_EQ(CommandsTaken(), 3);
}

}  // namespace
}  // namespace jobkeep
