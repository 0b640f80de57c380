/*
 * Checks the lookups CJournal answers from a parsed journal: sheets and their draw commands,
 * paths, ports and spool times, and when the file is read again. Each test writes a journal into
 * the spool folder through the fixture, opens a CJournal on it and compares the answers. Lookups
 * also set status(), so a status check belongs directly after the call it judges. The growing
 * journal is written by a child process, which runs the journalfix tool through the run_journalfix
 * entry.
 */
#include "journal/journal.h"
#include "platform/clock.h"
#include "platform/system_info.h"
#include "journal_fixture.h"

namespace jobkeep::testing {
namespace {

using JournalLookup = JournalFixture;

// Uneven on purpose of the cases below: LATE.SJP stands between the two sheets, sheet 0 has no
// properties line of its own, its second command has no MONO part, and sheet 1's command has no
// attribute line.
constexpr const char* kTwoSheets =
    "PrinterName=Printer\n"
    "OutputFileName=LPT1:\n"
    "DrawObject=OBJ.SJO\n"
    "SysPrintOption=1aF\n"
    "EndDocument=Abo\n"
    "StartSheet=\n"
    "DrawCommand=S0A.SJD\n"
    "DrawAttribute=MONO:1,DIB:0\n"
    "DrawCommand=S0B.SJD\n"
    "DrawAttribute=DIB:2\n"
    "EndSheet=\n"
    "PrintSheetProperties=LATE.SJP\n"
    "StartSheet=\n"
    "PrintSheetProperties=S1.SJP\n"
    "DrawCommand=S1A.SJD\n"
    "EndSheet=\n";

TEST_F(JournalLookup, Sheets) {
  CJournal journal(PutJournal(kTwoSheets));
  ASSERT_EQ(journal.status(), kJournalOk);
  EXPECT_EQ(journal.CountSheets(), 2);
  EXPECT_EQ(journal.HasSheet(), 1);
  EXPECT_EQ(journal.CountDrawCommands(0), 2);
  EXPECT_EQ(journal.CountDrawCommands(1), 1);
  EXPECT_STREQ(journal.GetDrawCommandPath(0, 1), "C:\\SPOOL\\S0B.SJD");
  EXPECT_STREQ(journal.GetDrawCommandPath(1, 0), "C:\\SPOOL\\S1A.SJD");
  // Sheet 1 has one command, so index 1 is past its end: the path is an empty string, not null,
  // and the status tells the failure.
  EXPECT_STREQ(journal.GetDrawCommandPath(1, 1), "");
  EXPECT_EQ(journal.status(), kJournalMissing);
  // The properties search runs past sheet 0's end.
  EXPECT_STREQ(journal.GetSheetPropertiesPath(0), "C:\\SPOOL\\LATE.SJP");
  EXPECT_STREQ(journal.GetSheetPropertiesPath(1), "C:\\SPOOL\\S1.SJP");
  EXPECT_STREQ(journal.GetSheetPropertiesPath(2), "");

  // Unlike the path getters, LookupInSheet answers null when there is no such sheet.
  EXPECT_EQ(journal.LookupInSheet(kKeyDrawCommand, 2, 0), nullptr);
  EXPECT_EQ(journal.status(), kJournalMissing);
  EXPECT_EQ(journal.CountDrawCommands(2), 0);
  EXPECT_EQ(journal.status(), kJournalMissing);
  EXPECT_EQ(journal.FindSheet(-1), -1);

  // DIB:2 comes back as 1, so the attribute is read as a flag and not as its number. A missing
  // part, a missing attribute line and a missing sheet give 0.
  struct Attribute {
    int sheet, index, mono, dib;
  } attributes[] = {{0, 0, 1, 0}, {0, 1, 0, 1}, {1, 0, 0, 0}, {5, 0, 0, 0}};
  for (const Attribute& a : attributes) {
    EXPECT_EQ(journal.MonoAttribute(a.sheet, a.index), a.mono) << a.sheet << "/" << a.index;
    EXPECT_EQ(journal.DibAttribute(a.sheet, a.index), a.dib) << a.sheet << "/" << a.index;
  }
}

TEST_F(JournalLookup, KeysAndPaths) {
  CJournal journal(PutJournal(kTwoSheets));
  // The text "1aF" is read as hexadecimal with digits of either case, giving 0x1AF, which is 431.
  EXPECT_EQ(journal.GetSysPrintOption(), 0x1AFu);
  EXPECT_STREQ(journal.GetDrawObjectPath(), "C:\\SPOOL\\OBJ.SJO");
  EXPECT_STREQ(journal.GetSearchMask(), "C:\\SPOOL\\~QN*.SJH");
  EXPECT_STREQ(journal.MakePath("X"), "C:\\SPOOL\\X");

  EXPECT_EQ(journal.EndDocumentIs("Abo"), 1);
  // Only as many characters as the given text has are compared, so "Ab" matches the stored "Abo".
  // A plain mismatch such as "End" leaves the status at kJournalOk.
  EXPECT_EQ(journal.EndDocumentIs("Ab"), 1);
  EXPECT_EQ(journal.EndDocumentIs("End"), 0);
  EXPECT_EQ(journal.status(), kJournalOk);
  EXPECT_EQ(journal.EndDocumentIs("Abort"), 0);  // the value is shorter than the text
  EXPECT_EQ(journal.status(), kJournalInvalid);

  CJournal bare(PutJournal("", "~QN00010.SJH"));
  EXPECT_EQ(bare.EndDocumentIs("End"), 0);
  EXPECT_EQ(bare.status(), kJournalMissing);
  EXPECT_EQ(bare.GetSysPrintOption(), 0u);
  EXPECT_EQ(bare.HasSheet(), 0);
  EXPECT_STREQ(bare.Lookup(kKeyDocumentName, true), "");
  EXPECT_EQ(bare.status(), kJournalMissing);

  Put(InSpool("~QN00011.SJH"), "QUARN JOURNAL VF0300 VC0300\nDrawObject=OBJ\n");
  CJournal no_spool(InSpool("~QN00011.SJH"));
  // Paths are built on the journal's SpoolPath entry. Without one they are empty, even for the
  // DrawObject that this journal does name.
  EXPECT_STREQ(no_spool.MakePath("X"), "");
  EXPECT_STREQ(no_spool.GetSearchMask(), "");
  EXPECT_STREQ(no_spool.GetDrawObjectPath(), "");
}

TEST_F(JournalLookup, SamePort) {
  // One trailing colon is ignored, so "LPT1:" equals "LPT1", but "LPT1::" still keeps a colon and
  // differs. Case counts, and two empty names are the same port.
  struct Case {
    const char* a;
    const char* b;
    int same;
  } cases[] = {
      {"LPT1:", "LPT1", 1}, {"LPT1:", "LPT1:", 1}, {"LPT1:", "lpt1", 0},
      {"LPT1::", "LPT1", 0}, {"FILE:", "LPT1:", 0}, {"", "", 1},
  };
  for (const Case& c : cases) {
    CJournal a(PutJournal(std::string("OutputFileName=") + c.a + "\n", "~QN00001.SJH"));
    CJournal b(PutJournal(std::string("OutputFileName=") + c.b + "\n", "~QN00002.SJH"));
    EXPECT_EQ(a.IsSamePort(&b), c.same) << c.a << " / " << c.b;
  }
  CJournal a(PutJournal("OutputFileName=LPT1:\n"));
  EXPECT_EQ(a.IsSamePort(nullptr), 0);
  EXPECT_EQ(a.status(), kJournalInvalid);
}

TEST_F(JournalLookup, UnchangedSizeReadsNothing) {
  const std::string path = PutJournal(kTwoSheets);
  CJournal journal(path);
  // The constructor made this one read. The ten calls in the loop find the file's size unchanged
  // and add none.
  EXPECT_EQ(journal.read_count(), 1u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(journal.CountSheets(), 2);
    journal.Lookup(kKeyPrinterName, true);
  }
  EXPECT_EQ(journal.read_count(), 1u);
  journalfix::AppendLines(Host(path), "StartSheet=\nEndSheet=\n");
  EXPECT_EQ(journal.CountSheets(), 3);
  EXPECT_EQ(journal.read_count(), 2u);
  // A journal that vanishes keeps its entries until a parse finds it missing.
  ASSERT_TRUE(DeleteFileA(path.c_str()));
  // FindSheet answers from the entries still held, while CountSheets notices that the file is gone
  // and clears the count.
  EXPECT_EQ(journal.FindSheet(2) >= 0, true);
  EXPECT_EQ(journal.CountSheets(), 0);
  EXPECT_EQ(journal.status(), kJournalMissing);
}

// The outside spooling side appends sheets while the queue watches the journal.
TEST_F(JournalLookup, GrowingJournal) {
  journalfix::JobDescription job;
  // Without sheets and without an end the journal starts as a head only, so the first count is 0.
  job.sheets.clear();
  job.end.clear();
  const std::string path = WriteJob(job);
  CJournal journal(path);
  ASSERT_EQ(journal.status(), kJournalOk);
  EXPECT_EQ(journal.CountSheets(), 0);

  const auto tool = JournalfixTool();
  platform::testing::ChildProcess child("run_journalfix", {tool.string(), "grow", Host(path).string(), "3", "300"});
  std::vector<int> seen;
  // At most 400 polls 10 ms apart, ending early at three sheets. Only changes are recorded, so the
  // expected 0, 1, 2, 3 means each sheet was seen to arrive by itself.
  for (int i = 0; i < 400 && (seen.empty() || seen.back() < 3); ++i) {
    const int count = journal.CountSheets();
    ASSERT_EQ(journal.status(), kJournalOk);
    if (seen.empty() || seen.back() != count) seen.push_back(count);
    Sleep(10);
  }
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_STREQ(journal.GetDrawCommandPath(2, 0), ("C:\\SPOOL\\" + journalfix::DrawCommandName(job, 2, 0)).c_str());
}

}  // namespace
}  // namespace jobkeep::testing

// Body of the child process: the first argument is the program and the rest are passed on to it.
// Its exit code becomes the child's, which GrowingJournal expects to be 0.
INKHOST_CHILD_MAIN(run_journalfix) {
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  return platform::testing::RunProgram(args.at(0), rest).exit_code;
}

namespace jobkeep::testing {
namespace {

TEST_F(JournalLookup, SpoolTimesInTheUsersFormat) {
  journalfix::JobDescription job;  // spooled from 23:59:58 to 23:00:58 on 31 December 1999
  const std::string path = WriteJob(job);
  CJournal journal(path);
  EXPECT_STREQ(journal.FormatSpoolTime(kKeySpoolStartTime), "11:59:58 PM 12/31/1999");
  EXPECT_STREQ(journal.FormatSpoolTime(kKeySpoolEndTime), "11:00:58 PM 12/31/1999");
  // The printer name is not a spool time, so its key is refused with an empty string and
  // kJournalInvalid.
  EXPECT_STREQ(journal.FormatSpoolTime(kKeyPrinterName), "");
  EXPECT_EQ(journal.status(), kJournalInvalid);
  // Cached until the journal is read again.
  ASSERT_TRUE(platform::SetMachineLocale(0x0411));
  EXPECT_STREQ(journal.FormatSpoolTime(kKeySpoolStartTime), "11:59:58 PM 12/31/1999");
  // The extra line makes the file longer, so Parse reads it again and the cached text gives way to
  // one in the new locale, with a 24-hour clock and the year first.
  ASSERT_TRUE(journalfix::AppendLines(Host(path), "DocumentName=again\n"));
  journal.Parse();
  EXPECT_STREQ(journal.FormatSpoolTime(kKeySpoolStartTime), "23:59:58 1999/12/31");
}

}  // namespace
}  // namespace jobkeep::testing
