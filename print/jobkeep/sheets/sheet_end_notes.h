// Sheet ends: where each sheet's output ends in the job's spooler documents,
// noted beside the journal (its name with "SJE" for "SJH") before the
// sheet's last bytes are handed to the spooler. A program killed mid-job
// leaves them to the next, which asks the spooler how far each of those
// documents got and so knows every sheet the port took whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"
#include "platform/win_types.h"

namespace jobkeep {

// One noted end: sheet `sheet` of the job ends at byte `end` of spooler document `document`.
struct SheetEnd {
  DWORD document = 0;
  int sheet = 0;
  std::uint64_t end = 0;
  bool operator==(const SheetEnd&) const = default;
};

// The notes' text: a header line naming the journal they were noted for (its
// NotesIdentity), then "DOCUMENT SHEET END" in decimal, one line each.
inline constexpr std::string_view kSheetEndsHeader = "jobkeep sheet ends";
std::string SheetEndsHeader(std::string_view journal_identity);
std::string SheetEndLine(const SheetEnd& end);
// The ends of a notes text noted for the journal of that identity; a text
// without that header (another journal's of the same name, say) gives none,
// and a line that is not three plain numbers (a cut last line) is skipped.
std::vector<SheetEnd> ParseSheetEnds(std::string_view text, std::string_view journal_identity);

// What the notes name their journal by, which a later journal of the same
// name never shares: its file identity where that holds a birth time, else
// its device and inode with the inode's generation number ("2049:12
// generation 7"); empty where the file system gives neither, and then no
// notes are kept: the job's sheets may print again after a kill, none is
// skipped.
std::string NotesIdentity(const platform::FileIdentityParts& journal);

// Reads a journal's file identity from its host path (the platform's; tests
// give a file system of their own).
using JournalIdentityReader =
    std::function<std::optional<platform::FileIdentityParts>(const std::filesystem::path&)>;

class SheetEndNotes {
 public:
  // The notes of the journal's job; a journal whose name does not end in
  // ".SJH", that is not there, or whose identity gives no notes identity, has
  // none (every call does nothing).
  explicit SheetEndNotes(const std::string& journal_path,
                         const JournalIdentityReader& read_identity = platform::ReadFileIdentityParts);

  bool enabled() const { return !path_.empty() && !journal_identity_.empty(); }
  const std::string& path() const { return path_; }
  // What the notes' header names the journal by; empty where they are off.
  const std::string& journal_identity() const { return journal_identity_; }
  // Appends one end; false when it could not be written.
  bool Note(const SheetEnd& end);
  // The ends noted so far for this journal, by this program or one before
  // it. Notes left by an earlier journal of the same name (one removed by
  // whoever spooled it, its notes left behind) are deleted: they say nothing
  // of this job.
  std::vector<SheetEnd> Read();
  // Deletes the notes with the job's other files (also once the journal has gone).
  void Remove();

 private:
  std::string path_;
  std::string journal_identity_;
};

}  // namespace jobkeep
