// The sheet ends noted beside a journal: their text, read back as written,
// and what a cut or damaged file, or one that is not a file, gives.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "journal_fixture.h"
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

}  // namespace
}  // namespace jobkeep::testing
