/*
 * Checks what CJournal takes from the print-properties files that sheets name: the page estimate
 * and the paper strings. The tests pass a FakePrintProps, through which the journal opens a file,
 * asks for options or strings and releases the handle. The recorded paths and the release count
 * then show which file was opened, how often, and that each handle was given back.
 */
#include <cstring>
#include <map>

#include "bindings/print_props_module.h"
#include "journal/journal.h"
#include "journal_fixture.h"

namespace jobkeep::testing {
namespace {

// Stands in for the print-properties library: options from a table, and a
// record of every handle created and released.
class FakePrintProps : public CPrintPropsModule {
 public:
  HGLOBAL CreatePrintProperties(LPCSTR path) override {
    opened.push_back(path ? path : "(null)");
    // The handle only has to be non-null, as the fake never looks behind it; null plays a file
    // that cannot be read.
    return readable ? reinterpret_cast<HGLOBAL>(0x1000) : nullptr;
  }
  BOOL ReleasePrintProperties(HGLOBAL) override {
    ++released;
    return 1;
  }
  int Get_ReplayOption(HGLOBAL, int id, int, LPVOID out, int size) override {
    if (id == 4) {
      auto* bytes = static_cast<unsigned char*>(out);
      // Each tile is an 84-byte record whose first byte says whether it is on. The bound admits
      // whole records only, so a 336-byte buffer takes four tiles.
      for (std::size_t i = 0; i < tiles.size() && (i + 1) * 84 <= static_cast<std::size_t>(size); ++i) bytes[i * 84] = tiles[i];
      return 1;
    }
    auto found = options.find(id);
    if (found == options.end()) return 0;
    std::memcpy(out, &found->second, 4);
    return 1;
  }
  int Get_PaperString(HGLOBAL, int kind, LPSTR out, int size) override {
    std::strncpy(out, kind == 4 ? "A4" : "Plain paper", static_cast<std::size_t>(size));
    return 1;
  }
  bool readable = true;
  std::map<int, std::int32_t> options;
  std::vector<unsigned char> tiles;
  std::vector<std::string> opened;
  int released = 0;
};

using JournalProperties = JournalFixture;

TEST_F(JournalProperties, EstimatePages) {
  journalfix::JobDescription job;
  journalfix::SheetDescription sheet;
  sheet.properties = "SHEET.SJP";
  job.sheets.assign(5, sheet);
  // Pages are sheets times copies times the tiles switched on. Layout -4 looks at four tiles, of
  // which three are on in the first case: 5 * 2 * 3 = 30. Layout -30 stops at 25 tiles: 5 * 1 * 25
  // = 125.
  struct Case {
    bool readable;
    std::int32_t copies;
    std::int32_t layout;
    std::vector<unsigned char> tiles;
    DWORD pages;
  } cases[] = {
      {true, 2, -4, {1, 0, 1, 1, 1}, 30},  // only the first 4 tiles count
      {true, 2, 1, {}, 10},
      {true, 3, 4, {}, 15},                // N-up: one position
      {false, 2, -4, {1, 1, 1, 1}, 5},     // unreadable properties: the sheets
      {true, 1, -30, std::vector<unsigned char>(30, 1), 125},  // at most 25 tiles
  };
  for (const Case& c : cases) {
    CJournal journal(WriteJob(job));
    FakePrintProps props;
    props.readable = c.readable;
    props.options = {{7, c.copies}, {3, c.layout}};
    props.tiles = c.tiles;
    EXPECT_EQ(journal.EstimatePages(props), c.pages) << c.layout;
    // One open serves the estimate for all five sheets.
    ASSERT_EQ(props.opened.size(), 1u);
    EXPECT_EQ(props.opened[0], "C:\\SPOOL\\SHEET.SJP");
    EXPECT_EQ(props.released, c.readable ? 1 : 0);
  }
  // Without the library the estimate is the number of sheets.
  CJournal journal(WriteJob(job));
  EXPECT_EQ(journal.EstimatePages(), 5u);
}

TEST_F(JournalProperties, PaperStringsAreCachedPerKind) {
  journalfix::JobDescription job;
  job.sheets[0].properties = "SHEET.SJP";
  CJournal journal(WriteJob(job));
  FakePrintProps props;
  EXPECT_STREQ(journal.GetPaperString(4, props), "A4");
  EXPECT_STREQ(journal.GetPaperString(3, props), "Plain paper");
  EXPECT_STREQ(journal.GetPaperString(4, props), "A4");
  // Three requests but two opens: the second request for kind 4 was answered from the cache.
  EXPECT_EQ(props.opened.size(), 2u);
  EXPECT_EQ(props.released, 2);
  EXPECT_STREQ(journal.GetPaperString(5, props), "");
  EXPECT_EQ(journal.status(), kJournalInvalid);

  // A new journal object, so that no string cached by the first one can answer for the unreadable
  // file.
  CJournal unreadable(WriteJob(job));
  FakePrintProps closed;
  closed.readable = false;
  EXPECT_STREQ(unreadable.GetPaperString(4, closed), "");
}

}  // namespace
}  // namespace jobkeep::testing
