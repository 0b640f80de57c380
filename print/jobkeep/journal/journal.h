// CJournal: the program's model of one job journal, the text header file the
// outside spooling side writes (and keeps appending to) while a job spools.
// It parses the file again whenever its size changes, answers lookups by key
// and by sheet, builds full paths, and deletes the job's files, listing what
// it cannot delete in a deferred-deletion list beside the journal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_keys.h"
#include "platform/file_system.h"
#include "platform/records.h"
#include "platform/win_types.h"

namespace jobkeep {

class CPrintPropsModule;

enum JournalStatus : int {
  kJournalOk = 0,
  kJournalMissing = 1,      // file missing or unreadable, key absent
  kJournalNoMemory = 2,
  kJournalInvalid = 3,      // invalid argument or value
  kJournalBadHeader = 4,
};

// A journal larger than this is refused (status 3) and left on disk.
inline constexpr std::uint64_t kJournalSizeLimit = 16u << 20;

// The draw-object file's 12-byte header as the job queue uses it.
inline constexpr DWORD kSharedObjectHeaderSize = 12;

// 1 when the file does not exist or was deleted, 0 when it stays.
int RemoveFile(const char* path);

// Whether a full Windows path lies inside the folder that holds the file
// `folder_of` (a journal or list), without ".." steps. Deletions of paths
// named by journals and lists are held to this: they are outside input.
bool IsInsideFolderOf(std::string_view full_path, std::string_view folder_of);

// The port of an output name: the name without one trailing ":" ("LPT1:" gives "LPT1").
std::string PortOfOutputName(std::string_view output_name);

class CJournal {
 public:
  explicit CJournal(std::string_view path);

  int status() const { return status_; }
  const std::string& path() const { return path_; }
  // The last look found no file at the path: the journal was deleted.
  bool gone() const { return gone_; }

  // Reads the file again when its size changed; within a held look only the
  // first call looks at the file.
  void Parse();
  // While held, Parse answers from the first look: the several lookups that
  // make one list row cost one look at the file instead of one each.
  void HoldLook();
  void ReleaseLook();
  void CheckHeader();
  int CheckHeaderText(const char* text, std::size_t length);

  const char* Lookup(int id, bool restart);
  int FindSheet(int n) const;
  const char* LookupInSheet(int id, int sheet, int occurrence);
  bool GetSpoolPath();
  const char* GetSearchMask();
  const char* MakePath(const char* name);
  const char* GetSheetPropertiesPath(int sheet);
  const char* GetDrawObjectPath();
  const char* GetDrawCommandPath(int sheet, int index);
  int CountDrawCommands(int sheet);
  int MonoAttribute(int sheet, int index);
  int DibAttribute(int sheet, int index);
  const char* GetOutputName();
  DWORD GetSysPrintOption();
  int EndDocumentIs(const char* text);
  int CountSheets();
  int HasSheet();
  int IsSamePort(CJournal* other);
  int StartedAfter(CJournal* other);
  SYSTEMTIME GetSpoolTime(int id);
  // The spool start (5) or end (6) time as the user's locale writes a time,
  // a blank and a date; cached until the journal is read again.
  const char* FormatSpoolTime(int id);

  // Print properties of the job's first sheet, through the printer's
  // print-properties library (or the binding given).
  const char* GetPaperString(int kind);
  const char* GetPaperString(int kind, CPrintPropsModule& props);
  DWORD EstimatePages();
  DWORD EstimatePages(CPrintPropsModule& props);

  // Deletion.
  int DeleteJobFiles();
  int ReleaseDrawObject(const char* path, bool decrement);
  int IsDrawObjectFile(const char* path);
  int AddDeferredDeletion(const char* path, const char* list);
  int ReplayDeferredDeletions();
  int ReplayDeletionList(const char* list_path);

  // Paths a deletion refused because they lie outside the folder of the
  // journal or list that named them; kept for the log.
  const std::vector<std::string>& refused_paths() const { return refused_; }
  // How often the file was read whole (an unchanged size reads nothing).
  unsigned read_count() const { return read_count_; }

 private:
  struct Entry {
    std::int16_t id;
    std::uint32_t offset;  // of the NUL-terminated value in values_
  };
  const char* Value(const Entry& entry) const { return values_.get() + entry.offset; }
  void ClearEntries();
  void ParseNow();
  bool ReadWhole(HANDLE file, std::size_t expected);
  std::size_t ParseInPlace(char* text, std::size_t size);
  int AttributeItem(int sheet, int index, std::string_view item);
  const char* Found(const char* value);
  bool DeletionAllowed(const std::string& full_path, std::string_view folder_of);
  void RemoveOrList(const char* full_path);

  int status_ = kJournalOk;
  std::vector<Entry> entries_;
  // The entries of the last read once a look finds no file, so that the
  // job's files can still be deleted; they point into values_, which no read
  // has overwritten since.
  std::vector<Entry> last_read_entries_;
  bool gone_ = false;
  // The file as read, parsed in place: each value stays where it was read,
  // followed by a NUL written over its line's end or closing quote.
  std::unique_ptr<char[]> values_;
  std::size_t values_capacity_ = 0;
  std::size_t cursor_ = 0;
  std::string path_;
  std::string path_buffer_;
  std::string spool_path_;
  bool spool_path_known_ = false;
  std::string search_mask_;
  std::string output_name_;
  std::string paper_strings_[2];  // kinds 3 and 4
  DWORD pages_per_sheet_ = 0;       // from the first sheet's properties; 0 until read
  std::string spool_time_texts_[2];  // ids 5 and 6
  std::uint64_t parsed_size_ = 0;
  std::optional<platform::FileStamp> stamp_;  // the file as last looked at
  unsigned read_count_ = 0;
  bool look_held_ = false;
  bool looked_in_hold_ = false;
  int held_look_status_ = kJournalOk;
  std::vector<std::string> refused_;
};

// Holds one look at a journal for a scope.
class JournalLook {
 public:
  explicit JournalLook(CJournal& journal) : journal_(journal) { journal_.HoldLook(); }
  ~JournalLook() { journal_.ReleaseLook(); }
  JournalLook(const JournalLook&) = delete;
  JournalLook& operator=(const JournalLook&) = delete;

 private:
  CJournal& journal_;
};

}  // namespace jobkeep
