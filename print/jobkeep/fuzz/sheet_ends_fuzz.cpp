// Parses an arbitrary sheet-ends text: nothing may crash, and every end read
// is one a program could have noted and reads back the same from its line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sheets/sheet_end_notes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kJournal = "2049:12:1700000000.5";
  for (const jobkeep::SheetEnd& end : jobkeep::ParseSheetEnds(text, kJournal)) {
    if (end.document == 0 || end.sheet < 0) std::abort();
    const std::string again = jobkeep::SheetEndsHeader(kJournal) + jobkeep::SheetEndLine(end);
    const auto read = jobkeep::ParseSheetEnds(again, kJournal);
    if (read.size() != 1 || !(read[0] == end)) std::abort();
  }
  return 0;
}
