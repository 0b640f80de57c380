// The sheet ends noted beside a journal: their text, read back as written,
// and what a cut or damaged file gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal_fixture.h"
#include "sheets/sheet_end_notes.h"

namespace jobkeep::testing {
namespace {

TEST(SheetEndText, GivesTheWholeLinesOfANotesText) {
  const std::vector<SheetEnd> two = {{7, 0, 993122}, {7, 1, 1986244}};
  const std::string head = "jobkeep sheet ends\n";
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
      {"the header alone, cut", "jobkeep sheet ends", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSheetEnds(c.text), c.ends) << c.name;
  for (const SheetEnd& end : two) EXPECT_EQ(ParseSheetEnds(head + SheetEndLine(end)), std::vector<SheetEnd>{end});
}

using SheetEndNotesFile = JournalFixture;

// Beside a journal "X.SJH" as "X.SJE", appended line by line and read back;
// a journal of another name has none.
TEST_F(SheetEndNotesFile, AreWrittenBesideTheJournalAndReadBack) {
  SheetEndNotes notes(InSpool("~QN00004.SJH"));
  ASSERT_TRUE(notes.enabled());
  EXPECT_EQ(notes.path(), InSpool("~QN00004.SJE"));
  EXPECT_TRUE(notes.Read().empty());
  EXPECT_TRUE(notes.Note({12, 0, 4096}));
  EXPECT_TRUE(notes.Note({12, 1, 8192}));
  EXPECT_EQ(Read(notes.path()), "jobkeep sheet ends\n12 0 4096\n12 1 8192\n");
  EXPECT_EQ(SheetEndNotes(InSpool("~QN00004.SJH")).Read(), (std::vector<SheetEnd>{{12, 0, 4096}, {12, 1, 8192}}));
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

}  // namespace
}  // namespace jobkeep::testing
