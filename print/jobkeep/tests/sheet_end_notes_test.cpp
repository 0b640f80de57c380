// The sheet ends noted beside a journal: their text, read back as written,
// and what a cut or damaged file, or one that is not a file, gives.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal_fixture.h"
#include "platform/testing/child_process.h"
#include "platform/testing/not_a_file.h"
#include "sheets/sheet_end_notes.h"

namespace jobkeep::testing {
namespace {

TEST(SheetEndText, GivesTheWholeLinesOfANotesText) {
  const std::vector<SheetEnd> two = {{7, 0, 993122}, {7, 1, 1986244}};
  const std::string head = "jobkeep sheet ends 2049:12:1700000000.5\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<SheetEnd> ends;
  } cases[] = {
      {"two lines", head + "7 0 993122\n7 1 1986244\n", two},
      {"a last line cut by a kill", head + "7 0 993122\n7 1 1986244\n8 2 29", two},
      {"lines that are no three numbers",
       head + "7 0 993122\n\n7 x 5\n-1 0 5\n7 0\n0 3 5\n7 -2 5\n7 1 1986244\n7 1 1 1\n 7 1 5\n", two},
      {"numbers too large", head + "99999999999 0 5\n7 0 99999999999999999999999\n7 0 993122\n7 1 1986244\n", two},
      {"no header", "7 0 993122\n", {}},
      {"another header", "jobkeep sheet endsX\n7 0 993122\n", {}},
      {"another journal's", "jobkeep sheet ends 2049:12:1700000009.5\n7 0 993122\n", {}},
      {"a journal of the same inode made later", "jobkeep sheet ends 2049:12\n7 0 993122\n", {}},
      {"no journal named", "jobkeep sheet ends\n7 0 993122\n", {}},
      {"the header alone, cut", "jobkeep sheet ends 2049:12:17", {}},
      {"empty", "", {}},
  };
  const std::string journal = "2049:12:1700000000.5";
  for (const auto& c : cases) EXPECT_EQ(ParseSheetEnds(c.text, journal), c.ends) << c.name;
  for (const SheetEnd& end : two)
    EXPECT_EQ(ParseSheetEnds(head + SheetEndLine(end), journal), std::vector<SheetEnd>{end});
  EXPECT_TRUE(ParseSheetEnds("jobkeep sheet ends \n7 0 993122\n", "").empty()) << "a journal of no identity";
}

using SheetEndNotesFile = JournalFixture;

// Beside a journal "X.SJH" as "X.SJE", appended line by line and read back;
// a journal of another name, or one that is not there, has none.
TEST_F(SheetEndNotesFile, AreWrittenBesideTheJournalAndReadBack) {
  const std::string journal = InSpool("~QN00004.SJH");
  EXPECT_FALSE(SheetEndNotes(journal).enabled()) << "no journal yet";
  Put(journal, "journal\n");
  SheetEndNotes notes(journal);
  ASSERT_TRUE(notes.enabled());
  EXPECT_EQ(notes.path(), InSpool("~QN00004.SJE"));
  EXPECT_TRUE(notes.Read().empty());
  EXPECT_TRUE(notes.Note({12, 0, 4096}));
  EXPECT_TRUE(notes.Note({12, 1, 8192}));
  const std::string text = Read(notes.path());
  EXPECT_TRUE(text.starts_with("jobkeep sheet ends ")) << text;
  EXPECT_TRUE(text.ends_with("\n12 0 4096\n12 1 8192\n")) << text;
  EXPECT_EQ(SheetEndNotes(journal).Read(), (std::vector<SheetEnd>{{12, 0, 4096}, {12, 1, 8192}}));
  EXPECT_TRUE(SheetEndNotes(InSpool("~qn00004.sjh")).enabled());
  notes.Remove();
  EXPECT_FALSE(Exists(notes.path()));

  for (const char* other : {"~QN00004.SJE", "~QN00004.SJA", "JOURNAL", "SJH"}) {
    SheetEndNotes none(InSpool(other));
    EXPECT_FALSE(none.enabled()) << other;
    EXPECT_FALSE(none.Note({12, 0, 4096})) << other;
  }
  EXPECT_FALSE(Exists(InSpool("~QN00004.SJE")));
}

// Notes that are not a file are never read, and never waited on: a pipe that
// nobody reads takes no note, a device takes the note in place.
TEST_F(SheetEndNotesFile, ThatAreNotAFileReadAsNone) {
  const std::string journal = InSpool("~QN00006.SJH");
  Put(journal, "journal\n");
  const struct {
    platform::testing::NotAFile kind;
    bool noted;
  } cases[] = {{platform::testing::NotAFile::kPipe, false}, {platform::testing::NotAFile::kLinkToZero, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::testing::Describe(c.kind));
    auto notes = std::make_shared<SheetEndNotes>(journal);
    ASSERT_TRUE(platform::testing::PutNotAFile(Host(notes->path()), c.kind));
    auto noted = std::make_shared<bool>(!c.noted);
    auto read = std::make_shared<std::vector<SheetEnd>>(1);
    ASSERT_TRUE(platform::testing::ReturnsWithin(std::chrono::seconds(2), [notes, noted, read] {
      *noted = notes->Note({12, 0, 4096});
      *read = notes->Read();
    })) << "the notes still wait";
    EXPECT_EQ(*noted, c.noted);
    EXPECT_TRUE(read->empty());
  }
}

// A journal removed by whoever spooled it leaves its notes behind; the next
// journal of that name is another job, which reads none of them (and they
// go), and the notes of a journal that has gone are still removed with it.
TEST_F(SheetEndNotesFile, OfAnEarlierJournalOfTheSameNameAreNotTheNextJobs) {
  const std::string journal = InSpool("~QN00005.SJH");
  Put(journal, "journal\n");
  ASSERT_TRUE(SheetEndNotes(journal).Note({12, 0, 4096}));
  ASSERT_TRUE(DeleteFileA(journal.c_str()));
  SheetEndNotes orphan(journal);
  EXPECT_FALSE(orphan.enabled());
  EXPECT_TRUE(Exists(orphan.path()));
  Put(journal, "another journal\n");
  SheetEndNotes next(journal);
  ASSERT_TRUE(next.enabled());
  EXPECT_TRUE(next.Read().empty());
  EXPECT_FALSE(Exists(next.path())) << "the earlier journal's notes are left";
  ASSERT_TRUE(next.Note({13, 0, 8192}));
  EXPECT_EQ(SheetEndNotes(journal).Read(), (std::vector<SheetEnd>{{13, 0, 8192}}));

  ASSERT_TRUE(DeleteFileA(journal.c_str()));
  SheetEndNotes(journal).Remove();
  EXPECT_FALSE(Exists(next.path()));
}

// What the notes name their journal by, on file systems of three kinds, each
// with the notes the previous build left (its header named the journal's
// file identity): a later journal made in the earlier one's inode (another
// birth time, another generation) never reads the earlier one's ends; where
// the file system tells the two apart by nothing, no notes are kept.
TEST_F(SheetEndNotesFile, NameTheirJournalBySomethingNoLaterJournalShares) {
  using platform::FileIdentityParts;
  const struct {
    const char* name;
    FileIdentityParts first, later;
    std::string named;           // the notes' identity of the first journal
    bool previous_build_read;    // the notes the previous build wrote for it are read
  } cases[] = {
      {"a birth time, named as the previous build named it", {"2049:12", "1700000000.5", std::nullopt},
       {"2049:12", "1700000009.5", std::nullopt}, "2049:12:1700000000.5", true},
      {"no birth time: the inode's generation", {"2049:12", "", 7}, {"2049:12", "", 8}, "2049:12 generation 7", false},
      {"neither: no notes", {"2049:12", "", std::nullopt}, {"2049:12", "", std::nullopt}, "", false},
  };
  const std::string journal = InSpool("~QN00006.SJH");
  Put(journal, "journal\n");
  const std::vector<SheetEnd> previous_end = {{7, 0, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileIdentityParts identity = c.first;
    const JournalIdentityReader file_system = [&](const std::filesystem::path&) { return std::optional(identity); };
    const std::string previous_build_identity =
        identity.device_and_inode + (identity.birth_time.empty() ? "" : ":" + identity.birth_time);
    SheetEndNotes notes(journal, file_system);
    Put(notes.path(), SheetEndsHeader(previous_build_identity) + SheetEndLine(previous_end[0]));
    EXPECT_EQ(notes.journal_identity(), c.named);
    EXPECT_EQ(notes.enabled(), !c.named.empty());
    EXPECT_EQ(notes.Read(), c.previous_build_read ? previous_end : std::vector<SheetEnd>{});
    notes.Remove();
    EXPECT_EQ(notes.Note({12, 0, 4096}), notes.enabled());
    EXPECT_EQ(Exists(notes.path()), notes.enabled());
    if (!notes.enabled()) continue;
    EXPECT_EQ(Read(notes.path()), SheetEndsHeader(c.named) + "12 0 4096\n");
    EXPECT_EQ(SheetEndNotes(journal, file_system).Read(), (std::vector<SheetEnd>{{12, 0, 4096}}));

    identity = c.later;
    SheetEndNotes later(journal, file_system);
    EXPECT_TRUE(later.Read().empty());
    EXPECT_FALSE(Exists(later.path())) << "the earlier journal's notes are left";
  }
}

// The notes' tests pass on a file system that gives no birth time: ext2 with
// 128-byte inodes, loop-mounted in a mount namespace of their own, holds the
// temporary folder of a run of them.
using SheetEndNotesOnExt2 = JournalFixture;

TEST_F(SheetEndNotesOnExt2, PassWithoutBirthTimes) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a loop device takes root";
  const char* const mounted_run =
      "set -e\n"
      "PATH=\"$PATH:/usr/sbin:/sbin\"\n"
      "truncate -s 16M \"$1/disk\"\n"
      "mkfs.ext2 -q -F -I 128 \"$1/disk\" >/dev/null 2>&1 || { echo 'no mkfs.ext2 here'; exit 77; }\n"
      "mkdir \"$1/mounted\"\n"
      "mount -o loop \"$1/disk\" \"$1/mounted\" || { echo 'no loop mount here'; exit 77; }\n"
      "export TMPDIR=\"$1/mounted\"\n"
      "shift\n"
      "exec \"$@\"\n";
  const auto run = platform::testing::RunProgram(
      "/usr/bin/timeout",
      {"60", "unshare", "-m", "sh", "-c", mounted_run, "sh", root_.path().string(),
       std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=SheetEndNotesFile.*"});
  if (run.exit_code == 77) GTEST_SKIP() << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace jobkeep::testing
