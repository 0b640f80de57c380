/*
 * Turns a journal status into one line of text. The switch picks the words and the number is
 * appended in every case, so a status without a case of its own can still be told by its value.
 */
#include "journal/journal_status_text.h"

#include "journal/journal.h"

namespace jobkeep {

std::string JournalStatusText(int status) {
  std::string words;
  switch (status) {
    case kJournalOk: words = "a journal"; break;
    case kJournalMissing: words = "no such file, or it cannot be read"; break;
    case kJournalNoMemory: words = "not enough memory to read it"; break;
    case kJournalInvalid: words = "it is larger than a journal may be (16 MB)"; break;
    case kJournalBadHeader:
      words = "not a journal: its first line is not \"" + std::string(kJournalHeaderKey) + " " +
              std::string(kJournalVersion) + "\"";
      break;
    default: words = "unknown journal status"; break;
  }
  return words + " (journal status " + std::to_string(status) + ")";
}

}  // namespace jobkeep
