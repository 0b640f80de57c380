// Growing and ending a journal while the job-queue program prints it: the
// program frees each printed sheet's files and deletes the journal when the
// job ends, so a writer copies only files that exist and never re-creates a
// journal that has gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "journalfix.h"
#include "platform/testing/child_process.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ProgramRun;

fs::path Journalfix() { return fs::read_symlink("/proc/self/exe").parent_path() / "journalfix"; }

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> DrawCommandsOf(const std::string& journal_text) {
  std::vector<std::string> names;
  for (std::size_t at = journal_text.find("DrawCommand="); at != std::string::npos;
       at = journal_text.find("DrawCommand=", at + 1)) {
    const std::size_t start = at + std::string("DrawCommand=").size();
    names.push_back(journal_text.substr(start, journal_text.find('\n', start) - start));
  }
  return names;
}

class JournalGrowth : public ::testing::Test {
 protected:
  void SetUp() override {
    spool_ = root_.path() / "drive_c" / "SPOOL";
    fs::create_directories(spool_);
    job_.spool_path = "C:\\SPOOL";
    job_.sample = "demo";
    job_.end.clear();  // still spooling
    job_.sheets.assign(3, journalfix::SheetDescription{});
    ASSERT_TRUE(journalfix::WriteJob(job_, spool_));
    journal_ = spool_ / job_.journal_name;
    page_ = Read(spool_ / journalfix::DrawCommandName(job_, 0, 0));
    ASSERT_FALSE(page_.empty());
  }

  // Frees sheet `sheet`'s draw-command file as the program does once it printed it.
  void Free(int sheet) { fs::remove(spool_ / journalfix::DrawCommandName(job_, sheet, 0)); }

  ProgramRun Run(const std::vector<std::string>& args) { return platform::testing::RunProgram(Journalfix(), args); }

  platform::testing::ScopedMachineRoot root_;
  fs::path spool_;
  fs::path journal_;
  journalfix::JobDescription job_;
  std::string page_;
};

TEST_F(JournalGrowth, GrownSheetsCopyTheLastSheetWhoseFilesRemain) {
  const struct {
    const char* behaviour;
    std::vector<int> freed;
  } cases[] = {
      {"nothing printed yet: the last sheet", {}},
      {"the first sheets printed and freed", {0, 1}},
      {"the last sheet freed before the earlier ones", {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    SetUp();
    for (int sheet : c.freed) Free(sheet);
    const ProgramRun run = Run({"grow", journal_.string(), "2"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::vector<std::string> pages = DrawCommandsOf(Read(journal_));
    ASSERT_EQ(pages.size(), 5u);
    for (std::size_t sheet = 3; sheet < pages.size(); ++sheet) {
      EXPECT_EQ(pages[sheet], journalfix::DrawCommandName(job_, static_cast<int>(sheet), 0));
      EXPECT_EQ(Read(spool_ / pages[sheet]), page_) << pages[sheet] << " names a missing or wrong file";
    }
    fs::remove_all(spool_);
    fs::create_directories(spool_);
  }
}

TEST_F(JournalGrowth, AJobWhoseSheetsWereAllFreedIsRefusedAndLeftAlone) {
  for (int sheet = 0; sheet < 3; ++sheet) Free(sheet);
  const std::string before = Read(journal_);
  const ProgramRun run = Run({"grow", journal_.string(), "1"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("has its files left to copy"), std::string::npos) << run.output;
  EXPECT_EQ(Read(journal_), before);
  EXPECT_FALSE(fs::exists(spool_ / journalfix::DrawCommandName(job_, 3, 0)));
}

// The pattern's bytes are taken when growth starts: the program freeing the
// pattern sheet meanwhile does not leave the next sheets naming missing files.
TEST_F(JournalGrowth, ThePatternOutlivesItsFiles) {
  journalfix::GrowthPattern pattern;
  std::string error;
  ASSERT_TRUE(journalfix::ReadGrowthPattern(journal_, pattern, error)) << error;
  for (int sheet = 0; sheet < 3; ++sheet) Free(sheet);
  ASSERT_TRUE(journalfix::AppendSheet(journal_, pattern, error)) << error;
  EXPECT_EQ(Read(spool_ / journalfix::DrawCommandName(job_, 3, 0)), page_);
}

TEST_F(JournalGrowth, AJournalThatHasGoneIsNeverRecreated) {
  journalfix::GrowthPattern pattern;
  std::string error;
  ASSERT_TRUE(journalfix::ReadGrowthPattern(journal_, pattern, error)) << error;
  // The program ended the job: the journal and its files are deleted.
  fs::remove_all(spool_);
  fs::create_directories(spool_);
  EXPECT_FALSE(journalfix::AppendSheet(journal_, pattern, error));
  EXPECT_NE(error.find("is gone"), std::string::npos) << error;
  EXPECT_FALSE(journalfix::AppendLines(journal_, journalfix::EndLine("End")));
  const ProgramRun end = Run({"end", journal_.string(), "End"});
  EXPECT_EQ(end.exit_code, 1) << end.output;
  const ProgramRun grow = Run({"grow", journal_.string(), "1"});
  EXPECT_EQ(grow.exit_code, 1) << grow.output;
  EXPECT_TRUE(fs::is_empty(spool_)) << "a journal or a sheet's file was written after the job was deleted";
}

// A growing writer whose journal is deleted between two sheets stops, with no
// headerless journal and no sheet files left behind.
TEST_F(JournalGrowth, AWriterStopsWhenItsJobIsDeletedMidway) {
  platform::testing::ChildProcess grower("grow_journal", {Journalfix().string(), journal_.string()});
  const fs::path third = spool_ / journalfix::DrawCommandName(job_, 4, 0);
  for (int i = 0; i < 1000 && !fs::exists(third); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(third)) << "the writer never reached its second sheet";
  fs::remove_all(spool_);
  fs::create_directories(spool_);
  EXPECT_EQ(grower.Wait(), 1);
  EXPECT_TRUE(fs::is_empty(spool_)) << "the writer left files of a deleted job";
}

}  // namespace

INKHOST_CHILD_MAIN(grow_journal) {
  return platform::testing::RunProgram(args.at(0), {"grow", args.at(1), "40", "50"}).exit_code;
}
