/*
 * Checks how CJournal turns a journal's text into entries and values: splitting lines, stripping
 * quotes, checking the header, decoding times, and refusing a file that is too large. Most tests
 * walk a table, writing one journal per case, opening it and comparing the value or status.
 * PutJournal places a valid header and a SpoolPath line before the case's text, so cases about the
 * header itself write the whole file with Put.
 */
#include <cstring>

#include "journal/journal.h"
#include "journal_fixture.h"

namespace jobkeep::testing {
namespace {

using JournalParse = JournalFixture;

// A value runs from the first "=" to the LF or the end of the text, and loses leading spaces and
// one quote at either end. The first line of a repeated key wins, and lines that do not consist of
// a whole key followed by "=" are passed over.
TEST_F(JournalParse, ValuesAsTheWriterLeavesThem) {
  struct Case {
    const char* line;
    int id;
    const char* value;
  } cases[] = {
      {"PrinterName=\"x\"\n", kKeyPrinterName, "x"},
      {"PrinterName=\"\n", kKeyPrinterName, ""},
      {"PrinterName=   spaced\n", kKeyPrinterName, "spaced"},
      {"PrinterName=\"open only\n", kKeyPrinterName, "open only"},
      {"PrinterName=x\r\n", kKeyPrinterName, "x\r"},      // CR before the LF stays
      {"PrinterName=\"x\"\r\n", kKeyPrinterName, "x\"\r"},  // the closing quote is not last
      {"junk line\nPrinterName=after junk\n", kKeyPrinterName, "after junk"},
      {"PrinterName=first\nPrinterName=second\n", kKeyPrinterName, "first"},
      {"SysSpoolDataType=RAW", kKeySysSpoolDataType, "RAW"},  // a last line without LF
      {"PrinterNameX=no\nPrinterNam=no\nPrinterName\nPrinterName=yes\n", kKeyPrinterName, "yes"},
      {"SysPrintOption=1\nSpoolStartTime=2\n", kKeySpoolStartTime, "2"},  // one key's length, another's start
      {"DrawObject==x=\n", kKeyDrawObject, "=x="},
      // The last line without LF: its value ends at the end of the text.
      {"EndSheet=", kKeyEndSheet, ""},
      {"PrinterName=\"x\"", kKeyPrinterName, "x"},
      // Lines that share a key's first and ninth characters, or are its start only.
      {"DrawObjXct=no\nDrawObject=yes\n", kKeyDrawObject, "yes"},
      {"EndSheet\nEndShee=\nEndSheetX=\nEndSheet=yes\n", kKeyEndSheet, "yes"},
  };
  for (const Case& c : cases) {
    CJournal journal(PutJournal(c.line));
    ASSERT_EQ(journal.status(), kJournalOk) << c.line;
    EXPECT_STREQ(journal.Lookup(c.id, true), c.value) << c.line;
    EXPECT_EQ(journal.status(), kJournalOk) << c.line;
  }
}

TEST_F(JournalParse, AJournalReadAgainAfterARewriteHoldsOnlyTheNewValues) {
  // Shorter, then much longer than the first text: the values are read in
  // place, in the block of the last read while it is big enough.
  const std::string texts[] = {
      "PrinterName=first printer\nDocumentName=first document\n",
      "PrinterName=p\n",
      "PrinterName=" + std::string(9000, 'q') + "\nDocumentName=" + std::string(5000, 'd') + "\n",
  };
  const std::string path = PutJournal(texts[0]);
  CJournal journal(path);
  EXPECT_STREQ(journal.Lookup(kKeyDocumentName, true), "first document");
  for (const std::string& text : texts) {
    // The first round writes the same text once more; the later rounds shrink it and then grow it
    // far beyond the first read.
    Put(path, "QUARN JOURNAL VF0300 VC0300\nSpoolPath=C:\\SPOOL\n" + text);
    journal.Parse();
    ASSERT_EQ(journal.status(), kJournalOk);
    // 12 is the length of "PrinterName=". For "PrinterName=p" the value starts at 12 and the LF is
    // at 13, leaving one character.
    const std::size_t printer = text.find("PrinterName=") + 12;
    EXPECT_EQ(journal.Lookup(kKeyPrinterName, true), text.substr(printer, text.find('\n') - printer));
    const std::size_t document = text.find("DocumentName=");
    // The short text has no DocumentName, so a value left over from the round before would show
    // here.
    if (document == std::string::npos) {
      EXPECT_STREQ(journal.Lookup(kKeyDocumentName, true), "");
      EXPECT_EQ(journal.status(), kJournalMissing);
    } else {
      // 13 skips "DocumentName=", and 14 takes off that key and the final LF. For the long text
      // the key is at 9013 and the size is 18027, so 18027 - 9013 - 14 = 5000 characters.
      EXPECT_EQ(journal.Lookup(kKeyDocumentName, true), text.substr(document + 13, text.size() - document - 14));
    }
  }
}

// An empty second value is skipped and the first one stands; with three values the second still
// wins, not the last.
TEST_F(JournalParse, OutputNameTakesTheSecondNonEmptyValue) {
  struct Case {
    const char* lines;
    const char* name;
  } cases[] = {
      {"OutputFileName=LPT1:\n", "LPT1:"},
      {"OutputFileName=LPT1:\nOutputFileName=C:\\OUT.PRN\n", "C:\\OUT.PRN"},
      {"OutputFileName=LPT1:\nOutputFileName=\n", "LPT1:"},
      {"OutputFileName=A\nOutputFileName=B\nOutputFileName=C\n", "B"},
  };
  for (const Case& c : cases) {
    CJournal journal(PutJournal(c.lines));
    EXPECT_STREQ(journal.GetOutputName(), c.name) << c.lines;
  }
}

TEST_F(JournalParse, HeadersAndVersions) {
  journalfix::JobDescription job;
  job.spool_path = kSpool;
  struct Case {
    std::string text;
    int status;
  } cases[] = {
      {journalfix::JournalText(job), kJournalOk},
      {journalfix::BrokenJournal(job, journalfix::Broken::kBadHeader), kJournalBadHeader},
      {journalfix::BrokenJournal(job, journalfix::Broken::kShortHeader), kJournalBadHeader},
      {"SpoolPath=C:\\SPOOL\nQUARN JOURNAL VF0300 VC0300\n", kJournalBadHeader},  // not the first entry
      {"", kJournalBadHeader},
  };
  for (const Case& c : cases) {
    Put(InSpool("~QN00001.SJH"), c.text);
    CJournal journal(InSpool("~QN00001.SJH"));
    EXPECT_EQ(journal.status(), c.status) << c.text;
    if (c.status != kJournalOk) {
      EXPECT_STREQ(journal.Lookup(kKeySpoolPath, false), "");  // entries cleared
    }
  }
  CJournal missing(InSpool("~QN00404.SJH"));
  EXPECT_EQ(missing.status(), kJournalMissing);

  // The last case left this file empty, so the journal itself has a bad header. That does not
  // matter, as CheckHeaderText judges only the text passed to it.
  CJournal journal(InSpool("~QN00001.SJH"));
  // The header is 27 characters and anything after them is ignored. The last text has 28, enough
  // in length, but lacks the space before VF0300.
  struct TextCase {
    const char* text;
    int result;
  } texts[] = {
      {"QUARN JOURNAL VF0300 VC0300", 1},
      {"QUARN JOURNAL VF0300 VC0300 and more", 1},
      {"QUARN JOURNAL VF0300 VC030", 0},  // 26 characters
      {"QUARN JOURNAL VF0300 VC0301", 0},
      {"QUARN JOURNALVF0300 VC0300xx", 0},
  };
  for (const TextCase& t : texts) {
    EXPECT_EQ(journal.CheckHeaderText(t.text, std::strlen(t.text)), t.result) << t.text;
  }
}

TEST_F(JournalParse, SpoolTimes) {
  // Each field is four hex digits with the low byte first: CF07 is 0x07CF, 1999, and 0C00 is 12.
  // The fields follow SYSTEMTIME, so the day of the week (0500) comes before the day (1F00, 31).
  // Fields past the end of the text stay 0, a pair with a bad digit counts as 0, as in ZZ07 giving
  // 0x0700, and the year is not checked for range.
  struct Case {
    const char* value;
    SYSTEMTIME time;
  } cases[] = {
      {"CF070C0005001F00170038003A000000", {1999, 12, 5, 31, 23, 56, 58, 0}},
      {"CF07", {1999, 0, 0, 0, 0, 0, 0, 0}},
      {"CF070", {1999, 0, 0, 0, 0, 0, 0, 0}},
      {"CF070C0", {1999, 12, 0, 0, 0, 0, 0, 0}},
      {"CF0C", {0x0CCF, 0, 0, 0, 0, 0, 0, 0}},
      {"ZZ07", {0x0700, 0, 0, 0, 0, 0, 0, 0}},
      {"CF07G1", {1999, 0, 0, 0, 0, 0, 0, 0}},
      {"", {}},
  };
  for (const Case& c : cases) {
    CJournal journal(PutJournal(std::string("SpoolStartTime=") + c.value + "\n"));
    const SYSTEMTIME time = journal.GetSpoolTime(kKeySpoolStartTime);
    // SYSTEMTIME is eight 16-bit fields without padding, so comparing the bytes compares the
    // fields.
    EXPECT_EQ(std::memcmp(&time, &c.time, sizeof time), 0) << c.value;
  }
  CJournal absent(PutJournal(""));
  const SYSTEMTIME zero{};
  const SYSTEMTIME time = absent.GetSpoolTime(kKeySpoolEndTime);
  EXPECT_EQ(std::memcmp(&time, &zero, sizeof time), 0);

  journalfix::JobDescription early;
  early.journal_name = "~QN00001.SJH";
  early.start = {1999, 12, 5, 31, 23, 59, 58, 0};
  journalfix::JobDescription late = early;
  late.journal_name = "~QN00002.SJH";
  // The two jobs start one millisecond apart, so the comparison has to go down to the last field.
  late.start.wMilliseconds = 1;
  CJournal first(WriteJob(early));
  CJournal second(WriteJob(late));
  EXPECT_EQ(second.StartedAfter(&first), 1);
  EXPECT_EQ(first.StartedAfter(&second), 0);
  // The order is strict: a journal did not start after itself.
  EXPECT_EQ(first.StartedAfter(&first), 0);
  EXPECT_EQ(first.StartedAfter(nullptr), 0);
  EXPECT_EQ(first.status(), kJournalInvalid);
}

TEST_F(JournalParse, AnOversizedJournalIsRefusedAndKept) {
  const std::string path = PutJournal("");
  // Grows the file to one byte over the limit. The header at its start stays valid, so the size is
  // the reason for the refusal.
  std::filesystem::resize_file(Host(path), kJournalSizeLimit + 1);
  CJournal journal(path);
  EXPECT_EQ(journal.status(), kJournalInvalid);
  // Deleting the job through a refused journal reports 0 and leaves the file in place.
  EXPECT_EQ(journal.DeleteJobFiles(), 0);
  EXPECT_EQ(journal.status(), kJournalInvalid);
  EXPECT_TRUE(Exists(path));
}

}  // namespace
}  // namespace jobkeep::testing
