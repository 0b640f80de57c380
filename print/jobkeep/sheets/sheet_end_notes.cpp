/*
 * Keeps a small text file beside a journal that records at which byte of which spooler document
 * each sheet ends. Note appends one line per call and puts the header first in an empty file. Read
 * loads the whole file and passes it to ParseSheetEnds, which accepts it only under the same
 * header. The constructor sets the path and the identity that all later calls depend on. Note and
 * Read need both, while Remove needs only the path.
 */
#include "sheets/sheet_end_notes.h"

#include <charconv>

#include "journal/file_handle.h"
#include "platform/file_system.h"
#include "platform/path_mapping.h"

namespace jobkeep {

namespace {

// Far more than the lines of any job; a larger file is not read.
constexpr DWORD kLargestNotes = 4u << 20;

bool EndsWithJournalExtension(const std::string& path) {
  if (path.size() < 4) return false;
  const std::string_view tail(path.data() + path.size() - 4, 4);
  return tail[0] == '.' && (tail[1] == 'S' || tail[1] == 's') && (tail[2] == 'J' || tail[2] == 'j') &&
         (tail[3] == 'H' || tail[3] == 'h');
}

// A decimal number and the blank or end after it; false for anything else.
template <typename T>
bool TakeNumber(std::string_view& text, T& value) {
  // from_chars accepts no leading blank or plus sign and reports a number too large for T as an
  // error, so such a line is rejected and not wrapped. From "7 3 4096" the first call takes 7 and
  // leaves "3 4096". Only one blank is removed, so a second one makes the next number fail.
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(at - text.data()));
  if (!text.empty()) {
    if (text.front() != ' ') return false;
    text.remove_prefix(1);
  }
  return true;
}

// The whole notes file; false where it cannot be read or is too large.
bool ReadNotes(const std::string& path, std::string& text) {
  // Sharing writes lets this open succeed while another handle is open for writing.
  FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  const DWORD size = GetFileSize(file.get(), nullptr);
  if (size == INVALID_FILE_SIZE || size > kLargestNotes) return false;
  text.assign(size, '\0');
  DWORD got = 0;
  // An empty file is a success with empty text; a short read counts as a failure.
  return size == 0 || (ReadFile(file.get(), text.data(), size, &got, nullptr) && got == size);
}

}  // namespace

std::string SheetEndsHeader(std::string_view journal_identity) {
  return std::string(kSheetEndsHeader) + " " + std::string(journal_identity) + "\n";
}

std::string SheetEndLine(const SheetEnd& end) {
  return std::to_string(end.document) + " " + std::to_string(end.sheet) + " " + std::to_string(end.end) + "\n";
}

std::vector<SheetEnd> ParseSheetEnds(std::string_view text, std::string_view journal_identity) {
  std::vector<SheetEnd> ends;
  const std::string header = SheetEndsHeader(journal_identity);
  // The header ends in its line feed, so identity "2049:1" does not match a file noted for
  // "2049:12".
  if (journal_identity.empty() || !text.starts_with(header)) return ends;
  text.remove_prefix(header.size());
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    // A line without its line feed was being written when its program died.
    if (newline == std::string_view::npos) break;
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    SheetEnd end;
    // The text has already moved past this line, so a rejected one does not stop the lines after
    // it.
    if (TakeNumber(line, end.document) && TakeNumber(line, end.sheet) && TakeNumber(line, end.end) && line.empty() &&
        end.document != 0 && end.sheet >= 0) {
      ends.push_back(end);
    }
  }
  return ends;
}

std::string NotesIdentity(const platform::FileIdentityParts& journal) {
  // With a birth time it is the file identity as notes have always named it.
  if (!journal.birth_time.empty()) return journal.device_and_inode + ":" + journal.birth_time;
  if (journal.generation) return journal.device_and_inode + " generation " + std::to_string(*journal.generation);
  return {};
}

// The path is set before the identity is read: "A.SJH" gives "A.SJE" even when the journal is
// gone. Remove can then still delete the notes, although enabled() is false.
SheetEndNotes::SheetEndNotes(const std::string& journal_path, const JournalIdentityReader& read_identity) {
  if (!EndsWithJournalExtension(journal_path)) return;
  path_ = journal_path.substr(0, journal_path.size() - 3) + "SJE";
  const auto host = platform::HostPathFromWindowsPath(journal_path, false);
  if (const auto identity = host ? read_identity(*host) : std::nullopt) journal_identity_ = NotesIdentity(*identity);
}

bool SheetEndNotes::Note(const SheetEnd& end) {
  if (!enabled()) return false;
  FileHandle file(CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  std::string text;
  if (GetFileSize(file.get(), nullptr) == 0) text = SheetEndsHeader(journal_identity_);
  text += SheetEndLine(end);
  DWORD written = 0;
  // OPEN_ALWAYS leaves the position at the start of an existing file, so without this seek the new
  // line would overwrite the header.
  return SetFilePointer(file.get(), 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
         WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

std::vector<SheetEnd> SheetEndNotes::Read() {
  std::string text;
  if (!enabled() || !ReadNotes(path_, text)) return {};
  // Foreign notes have to go, because Note writes a header only into an empty file: lines appended
  // under the old header would be refused by ParseSheetEnds.
  if (!text.empty() && !text.starts_with(SheetEndsHeader(journal_identity_))) {
    DeleteFileA(path_.c_str());
    return {};
  }
  return ParseSheetEnds(text, journal_identity_);
}

void SheetEndNotes::Remove() {
  if (!path_.empty()) DeleteFileA(path_.c_str());
}

}  // namespace jobkeep
