// journalfix: writes print jobs the way the outside spooling side does (the
// journal, its sheets' draw-command files, their print-properties files and
// the shared draw-object file), deferred-deletion lists, and broken journals,
// for the job queue's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records.h"
#include "propfix.h"
#include "replay_option_settings.h"

namespace journalfix {

// The 32 hexadecimal digits of a spool time: the SYSTEMTIME's 16 bytes in
// order, so each field is written low byte first (1999 is "CF07").
std::string EncodeSpoolTime(const SYSTEMTIME& time);

// One sheet of a job: its draw-command files with their attributes.
struct SheetDescription {
  int draw_commands = 1;
  std::string attribute = "MONO:0,DIB:0";
  std::string properties;  // the sheet's print-properties file name; empty: none
  // The replay options its print-properties file answers (see propfix).
  std::vector<propfix::ReplayOptionSetting> options;
};

struct JobDescription {
  std::string journal_name = "~QN00001.SJH";
  std::string spool_path;  // the Windows folder written as "SpoolPath="
  std::string printer = "Test Printer";
  std::string port = "LPT1:";
  std::string document = "Test Document";
  std::string data_type = "RAW";
  std::uint32_t print_option = 0;
  SYSTEMTIME start{1999, 12, 5, 31, 23, 59, 58, 0};
  std::string draw_object = "~QN00001.SJO";
  std::uint16_t draw_object_references = 1;
  std::vector<SheetDescription> sheets{SheetDescription{}};
  std::string end = "End";  // "End", "Abort", or empty while the job still spools
  // Every page is this drawfix sample's page, and the draw-object file its
  // objects; empty: pages that draw nothing.
  std::string sample;
  // The device mode the sheets' print-properties files start from; without
  // it no print-properties file is written (the name still stands in the journal).
  std::optional<propfix::DevModeBytes> devmode;
};

// The draw-command file name of sheet `sheet`, file `index` of a job.
std::string DrawCommandName(const JobDescription& job, int sheet, int index);

// Journal text: the header and job lines, then the sheets and the end.
std::string JournalHead(const JobDescription& job);
std::string SheetLines(const JobDescription& job, int sheet);
std::string EndLine(std::string_view end);
std::string JournalText(const JobDescription& job);

// The print-properties file name of sheet `sheet` of a job, for sheets that
// need a file of their own.
std::string PropertiesName(const JobDescription& job, int sheet);

// The print-properties file of a sheet: the job's device mode with the
// sheet's options; empty with the reason when an option cannot be set.
propfix::Bytes PropertiesFile(const propfix::DevModeBytes& devmode, const SheetDescription& sheet, std::string& error);

// Writes the journal, every draw-command file, the print-properties files
// (when the job has a device mode) and the draw-object file into a host
// folder; false with the reason when a file cannot be written or a sheet's
// options cannot be set.
bool WriteJob(const JobDescription& job, const std::filesystem::path& folder, std::string& error);
bool WriteJob(const JobDescription& job, const std::filesystem::path& folder);

// The first journal name "~QNnnnnn.SJH" (n from 00001) of a host folder whose
// journal and draw-object file are both free; empty when all are taken.
std::string FreeJournalName(const std::filesystem::path& folder);

// A draw-object file with this header (delete flag at 8, count at 10) and one pen.
std::vector<std::uint8_t> DrawObjectFile(std::uint16_t delete_flag, std::uint16_t references);

// A deferred-deletion list naming these paths.
std::string DeletionList(const std::vector<std::string>& paths);

// Appends text to an existing file, one write per line so a reader can see
// each line arrive. A file that does not exist is never created: a journal
// the job-queue program deleted (its job ended) stays deleted.
bool AppendLines(const std::filesystem::path& file, std::string_view text);

// A journal on disk as growing it needs: the job's name, its sheet count, and
// the pattern of the sheets appended, taken from the last sheet whose files
// all still exist (the job-queue program frees a printed sheet's files), with
// the bytes of those files read at once. A journal without sheets gives the
// default sheet, whose pages draw nothing.
struct GrowthPattern {
  JobDescription job;  // job.sheets holds the pattern sheet
  int sheets = 0;
  int pattern_sheet = -1;  // the pattern's position; -1: the default sheet
  std::string properties_source;  // the pattern's print-properties file name; empty: none
  std::optional<std::vector<std::uint8_t>> properties;  // its bytes, when the sheet has a file of its own
  std::vector<std::vector<std::uint8_t>> pages;  // the bytes of the pattern's draw-command files
};
// False with the reason when the journal cannot be read or none of its
// sheets has its files left to copy.
bool ReadGrowthPattern(const std::filesystem::path& journal, GrowthPattern& pattern, std::string& error);
bool ReadGrowthPattern(const std::filesystem::path& journal, GrowthPattern& pattern);

// Appends one complete sheet after the last, as the job writer writes one:
// its draw-command files and its own print-properties file written from the
// pattern's into the journal's folder first, then its lines. A journal that
// has gone (its job was deleted) is not re-created and the sheet's files are
// not left behind: false with the reason.
bool AppendSheet(const std::filesystem::path& journal, GrowthPattern& pattern, std::string& error);

// Broken journals: each is a complete job with one fault.
enum class Broken {
  kBadHeader,       // "QUARN JOURNAL VF0300 VC0301"
  kShortHeader,     // a header under 27 characters
  kQuotes,          // quoted values, a lone quote
  kCarriageReturns, // CR LF line ends
  kShortTime,       // spool times with fewer than 32 digits
  kNonHexTime,      // spool times with pairs that are not hexadecimal
  kMissingKeys,     // no SpoolPath, DrawObject or EndDocument
  kParentNames,     // file names with ".."
  kAbsoluteNames,   // file names with a drive or a leading backslash
};
std::string BrokenJournal(const JobDescription& job, Broken kind);
bool BrokenFromName(std::string_view name, Broken& kind);

}  // namespace journalfix
