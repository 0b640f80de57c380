// Writers of jobs as the outside spooling side leaves them.
#include "journalfix.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "drawfix/draw_command_writer.h"
#include "drawfix/draw_object_writer.h"
#include "drawfix/samples.h"

namespace journalfix {

namespace {

// Replaces any file already at the path. A failed open leaves the stream in its failed state, so
// the single test at the end covers opening as well as writing.
bool WriteBytes(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// The key carries its own "=", so a key with an empty value, such as "StartSheet=", still gives a
// complete line.
std::string Line(std::string_view key, std::string_view value) {
  std::string line(key);
  line += value;
  line += '\n';
  return line;
}

}  // namespace

// The fields must stay in SYSTEMTIME order, with the day of the week between month and day. The
// default start, 1999-12-31 23:59:58 with day of week 5, gives "CF070C0005001F0017003B003A000000".
std::string EncodeSpoolTime(const SYSTEMTIME& time) {
  const WORD fields[8] = {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
                          time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
  std::string text;
  char pair[3];
  for (WORD field : fields) {
    std::snprintf(pair, sizeof pair, "%02X", field & 0xFF);
    text += pair;
    std::snprintf(pair, sizeof pair, "%02X", field >> 8);
    text += pair;
  }
  return text;
}

// Sheet 0, file 1 of "~QN00001.SJH" gives "~QN00001_000_1.SJD". WriteJob and AppendSheet name the
// files on disk with this function and SheetLines names them in the journal, so the two agree only
// while all of them call it. A journal name without a dot is kept whole before the suffix.
std::string DrawCommandName(const JobDescription& job, int sheet, int index) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%03d_%d.SJD", sheet, index);
  return job.journal_name.substr(0, job.journal_name.rfind('.')) + suffix;
}

std::string JournalHead(const JobDescription& job) {
  std::string text = "QUARN JOURNAL VF0300 VC0300\n";
  text += Line("SpoolPath=", job.spool_path);
  text += Line("PrinterName=", job.printer);
  text += Line("OutputFileName=", job.port);
  text += Line("DocumentName=", "\"" + job.document + "\"");
  text += Line("SysSpoolDataType=", job.data_type);
  char option[16];
  // The option is written in upper-case hexadecimal with no prefix, so 26 stands as "1A".
  std::snprintf(option, sizeof option, "%X", job.print_option);
  text += Line("SysPrintOption=", option);
  text += Line("SpoolStartTime=", EncodeSpoolTime(job.start));
  text += Line("DrawObject=", job.draw_object);
  text += Line("EndOfJobHeader=", "");
  text += Line("StartDocument=", "");
  return text;
}

std::string SheetLines(const JobDescription& job, int sheet) {
  // The description index wraps round while the file names keep the real sheet number. AppendSheet
  // relies on this: its job holds one pattern sheet, so sheet 5 uses description 5 % 1 = 0 but
  // gets names with "_005". The job must have at least one sheet, or the remainder divides by
  // zero.
  const SheetDescription& description = job.sheets[static_cast<std::size_t>(sheet) % job.sheets.size()];
  std::string text = Line("StartSheet=", "");
  if (!description.properties.empty()) text += Line("PrintSheetProperties=", description.properties);
  for (int i = 0; i < description.draw_commands; ++i) {
    text += Line("DrawCommand=", DrawCommandName(job, sheet, i));
    text += Line("DrawAttribute=", description.attribute);
  }
  text += Line("EndSheet=", "");
  return text;
}

std::string EndLine(std::string_view end) { return Line("EndDocument=", end); }

std::string JournalText(const JobDescription& job) {
  std::string text = JournalHead(job);
  for (std::size_t i = 0; i < job.sheets.size(); ++i) text += SheetLines(job, static_cast<int>(i));
  // An empty end leaves out both the end time and the "EndDocument=" line, so the journal stays
  // open for further sheets from AppendSheet.
  if (!job.end.empty()) {
    SYSTEMTIME end = job.start;
    end.wMinute = static_cast<WORD>((end.wMinute + 1) % 60);
    text += Line("SpoolEndTime=", EncodeSpoolTime(end));
    text += EndLine(job.end);
  }
  return text;
}

std::vector<std::uint8_t> DrawObjectFile(std::uint16_t delete_flag, std::uint16_t references) {
  drawfix::DrawObjectWriter writer(delete_flag, references);
  writer.Pen(0, 1, 1, 0);
  return writer.Take();
}

// Sheet 2 of "~QN00001.SJH" gives "~QN00001_002.SJP". ReadGrowthPattern compares against this
// result to tell a sheet's own file from a shared one, so a change to the pattern changes what
// growing a journal copies.
std::string PropertiesName(const JobDescription& job, int sheet) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%03d.SJP", sheet);
  return job.journal_name.substr(0, job.journal_name.rfind('.')) + suffix;
}

propfix::Bytes PropertiesFile(const propfix::DevModeBytes& devmode, const SheetDescription& sheet, std::string& error) {
  // The options go into a copy, because WriteJob passes the same device mode for every sheet and
  // one sheet's options must not reach the next.
  propfix::DevModeBytes bytes = devmode;
  if (!propfix::ApplyReplayOptions(bytes, sheet.options, error)) return {};
  // The record sits after a header of 64 bytes, as the spooling side leaves it.
  return propfix::PropsFile(bytes, 64);
}

// Writes draw-command and properties files sheet by sheet, then the draw-object file, then the
// journal. A failure stops at once and leaves the files already written in the folder, but no new
// journal that names them.
bool WriteJob(const JobDescription& job, const std::filesystem::path& folder, std::string& error) {
  auto write = [&error](const std::filesystem::path& path, const void* data, std::size_t size) {
    if (WriteBytes(path, data, size)) return true;
    error = "cannot write " + path.string();
    return false;
  };
  std::optional<drawfix::RecordedJob> sample;
  // An unknown sample is refused here, before any file is written.
  if (!job.sample.empty() && !(sample = drawfix::Sample(job.sample))) {
    error = "drawfix has no sample \"" + job.sample + "\"";
    return false;
  }
  drawfix::Bytes empty_page;
  if (!sample) {
    drawfix::DrawCommandWriter page;
    page.End();
    empty_page = page.Take();
  }
  // Every draw-command file of the job gets these same bytes. The reference stays valid because
  // both possible sources live until the function returns.
  const drawfix::Bytes& page = sample ? sample->page : empty_page;
  for (std::size_t sheet = 0; sheet < job.sheets.size(); ++sheet) {
    const SheetDescription& description = job.sheets[sheet];
    for (int i = 0; i < description.draw_commands; ++i) {
      if (!write(folder / DrawCommandName(job, static_cast<int>(sheet), i), page.data(), page.size())) return false;
    }
    if (job.devmode && !description.properties.empty()) {
      const propfix::Bytes properties = PropertiesFile(*job.devmode, description, error);
      // An empty result is how PropertiesFile reports an option it could not set; it has already
      // filled in the reason.
      if (properties.empty()) return false;
      if (!write(folder / description.properties, properties.data(), properties.size())) return false;
    }
  }
  auto objects = sample ? sample->objects : DrawObjectFile(1, job.draw_object_references);
  // The header is patched for samples too, so the job's reference count replaces whatever the
  // sample carried. Both values are stored low byte first: 300 references (0x012C) become 2C at
  // offset 10 and 01 at offset 11. The size test keeps offset 11 inside the buffer.
  if (objects.size() >= 12) {  // the header's delete flag and reference count
    objects[8] = 1;
    objects[9] = 0;
    objects[10] = static_cast<std::uint8_t>(job.draw_object_references);
    objects[11] = static_cast<std::uint8_t>(job.draw_object_references >> 8);
  }
  if (!write(folder / job.draw_object, objects.data(), objects.size())) return false;
  // The journal comes last, so a program scanning the folder never finds a
  // journal whose files are not there yet.
  const std::string text = JournalText(job);
  return write(folder / job.journal_name, text.data(), text.size());
}

bool WriteJob(const JobDescription& job, const std::filesystem::path& folder) {
  std::string error;
  return WriteJob(job, folder, error);
}

std::string FreeJournalName(const std::filesystem::path& folder) {
  for (int number = 1; number <= 99999; ++number) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "~QN%05d", number);
    std::error_code ec;
    const auto taken = [&](const char* suffix) {
      return std::filesystem::exists(folder / (std::string(stem) + suffix), ec);
    };
    // A name is also passed over when only an ".SJA" file of that number exists. Nothing is
    // created here, so the name is not reserved for the caller.
    if (!taken(".SJH") && !taken(".SJO") && !taken(".SJA")) return std::string(stem) + ".SJH";
  }
  return {};
}

// The list opens with the same header line as a journal, followed by the paths unchanged, one to a
// line.
std::string DeletionList(const std::vector<std::string>& paths) {
  std::string text = "QUARN JOURNAL VF0300 VC0300\n";
  for (const std::string& path : paths) text += path + "\n";
  return text;
}

bool AppendLines(const std::filesystem::path& file, std::string_view text) {
  // "r+" opens what exists and never creates.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "r+b"), &std::fclose);
  if (!out) return false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // The piece includes its newline; a last piece without one is written as it stands.
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    // Seeking to the end before each piece keeps the append correct if the file has grown since
    // the last one, and the flush hands each line over separately. A failure part way leaves the
    // earlier lines in the file.
    if (std::fseek(out.get(), 0, SEEK_END) != 0 || std::fwrite(text.data(), 1, length, out.get()) != length ||
        std::fflush(out.get()) != 0)
      return false;
    text.remove_prefix(length);
  }
  // Ownership is released first so that the file is closed only once, and the close result is
  // still reported.
  return std::fclose(out.release()) == 0;
}

namespace {

// Only plain names in the journal's folder are read: a journal may name anything.
bool PlainName(const std::string& name) {
  // Refusing both slashes and the colon rules out subfolders, parent folders and drives:
  // "..\x.SJD" fails on its backslash and "C:x.SJD" on its colon.
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..";
}

// The bytes of a plain-named file of the folder; nullopt when it is not there (any more).
std::optional<std::vector<std::uint8_t>> ReadSheetFile(const std::filesystem::path& folder, const std::string& name) {
  if (!PlainName(name)) return std::nullopt;
  std::error_code failure;
  if (!std::filesystem::is_regular_file(folder / name, failure)) return std::nullopt;
  std::ifstream in(folder / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The page names are kept as the journal gives them; their files are read only once the sheet is
// considered as a pattern.
struct JournalSheet {
  SheetDescription description;
  std::vector<std::string> pages;
};

}  // namespace

// Works in two passes: the first collects the finished sheets from the journal's lines, the second
// walks them from last to first until one has all its files. On failure the pattern holds only the
// journal name and sheet count at most.
bool ReadGrowthPattern(const std::filesystem::path& journal, GrowthPattern& pattern, std::string& error) {
  std::ifstream in(journal, std::ios::binary);
  if (!in) {
    error = "cannot read " + journal.string();
    return false;
  }
  // The reset also restores the one default sheet, which the case of a journal without sheets
  // reads through front().
  pattern = GrowthPattern();
  pattern.job.journal_name = journal.filename().string();
  std::vector<JournalSheet> sheets;
  JournalSheet sheet;
  bool attribute_seen = false;
  std::string line;
  auto value = [&line](std::string_view key) { return line.substr(key.size()); };
  while (std::getline(in, line)) {
    if (line.starts_with("StartSheet=")) {
      // Sheets are counted when they start but become candidates only at "EndSheet=". An
      // unfinished last sheet therefore still uses up its number, and the next appended sheet gets
      // the one after it.
      ++pattern.sheets;
      sheet = JournalSheet();
      attribute_seen = false;
    } else if (line.starts_with("PrintSheetProperties=")) {
      sheet.description.properties = value("PrintSheetProperties=");
    } else if (line.starts_with("DrawCommand=")) {
      sheet.pages.push_back(value("DrawCommand="));
    } else if (line.starts_with("DrawAttribute=") && !attribute_seen) {
      sheet.description.attribute = value("DrawAttribute=");
      attribute_seen = true;
    } else if (line.starts_with("EndSheet=")) {
      sheet.description.draw_commands = static_cast<int>(sheet.pages.size());
      sheets.push_back(sheet);
    }
  }
  if (sheets.empty()) {
    // The default sheet: pages that draw nothing, written with each new sheet.
    drawfix::DrawCommandWriter empty;
    empty.End();
    pattern.pages.assign(static_cast<std::size_t>(pattern.job.sheets.front().draw_commands), empty.Take());
    return true;
  }
  const std::filesystem::path folder = journal.parent_path();
  // The test happens before the decrement, so the unsigned index never wraps inside the body:
  // three sheets are tried as 2, 1, 0.
  for (std::size_t at = sheets.size(); at-- > 0;) {
    const JournalSheet& candidate = sheets[at];
    // Each candidate starts from a fresh copy, so pages read for a sheet that turned out
    // incomplete do not mix with the next one's.
    GrowthPattern found = pattern;
    found.job.sheets = {candidate.description};
    found.pattern_sheet = static_cast<int>(at);
    found.properties_source = candidate.description.properties;
    bool complete = true;
    for (const std::string& page : candidate.pages) {
      auto bytes = ReadSheetFile(folder, page);
      if (!bytes) {
        complete = false;
        break;
      }
      found.pages.push_back(std::move(*bytes));
    }
    // A properties file of the sheet's own (the writer names one per sheet)
    // is copied for each new sheet; a name the sheets share stays shared.
    if (complete && !found.properties_source.empty() &&
        found.properties_source == PropertiesName(found.job, found.pattern_sheet)) {
      found.properties = ReadSheetFile(folder, found.properties_source);
      complete = found.properties.has_value();
    }
    if (complete) {
      pattern = std::move(found);
      return true;
    }
  }
  error = "no sheet of " + journal.string() +
          " has its files left to copy (the job-queue program frees the files of each sheet it printed)";
  return false;
}

bool ReadGrowthPattern(const std::filesystem::path& journal, GrowthPattern& pattern) {
  std::string error;
  return ReadGrowthPattern(journal, pattern, error);
}

// The files go in before the lines that name them, so a reader following the journal does not meet
// a sheet whose files are still to come.
bool AppendSheet(const std::filesystem::path& journal, GrowthPattern& pattern, std::string& error) {
  const std::filesystem::path folder = journal.parent_path();
  std::error_code failure;
  auto gone = [&] {
    error = journal.string() + " is gone (its job was deleted): not re-created";
    return false;
  };
  if (!std::filesystem::is_regular_file(journal, failure)) return gone();
  std::vector<std::filesystem::path> written;
  auto forget_written = [&] {
    for (const auto& path : written) std::filesystem::remove(path, failure);
  };
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    if (WriteBytes(folder / name, bytes.data(), bytes.size())) {
      written.push_back(folder / name);
      return true;
    }
    error = "cannot write " + (folder / name).string();
    forget_written();
    return false;
  };
  // Sheets are numbered from 0, so the count is the next free number: a journal with sheets 0 to 2
  // gets sheet 3, with "_003" in its file names.
  const int sheet = pattern.sheets;
  SheetDescription& description = pattern.job.sheets.front();
  if (pattern.properties) {
    // The new name must be set before SheetLines runs, which takes it from this description.
    // Without own bytes the shared name stays as read.
    description.properties = PropertiesName(pattern.job, sheet);
    if (!write(description.properties, *pattern.properties)) return false;
  }
  for (std::size_t i = 0; i < pattern.pages.size(); ++i) {
    if (!write(DrawCommandName(pattern.job, sheet, static_cast<int>(i)), pattern.pages[i])) return false;
  }
  // The result is held back until the journal has been looked for again, so a deleted journal is
  // reported as gone rather than as a failed append.
  const bool appended = AppendLines(journal, SheetLines(pattern.job, sheet));
  // Deleted while the lines went in: they went with it, and so do the files.
  if (!std::filesystem::is_regular_file(journal, failure)) {
    forget_written();
    return gone();
  }
  if (!appended) {
    forget_written();
    error = "cannot append to " + journal.string();
    return false;
  }
  // The count moves on only after success, so a repeated call after a failure uses the same sheet
  // number.
  ++pattern.sheets;
  return true;
}

// Starts from the complete text of a good journal and edits only that text; no files are touched.
std::string BrokenJournal(const JobDescription& job, Broken kind) {
  std::string text = JournalText(job);
  auto replace = [&text](std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, because the replacement may contain what is
    // searched for: turning "\n" into "\r\n" would otherwise find the same newline for ever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  auto drop_key = [&text](std::string_view key) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
      // Removes up to and including the newline, so no blank line is left behind.
      text.erase(at, text.find('\n', at) + 1 - at);
    }
  };
  switch (kind) {
    case Broken::kBadHeader:
      replace("VF0300 VC0300", "VF0300 VC0301");
      break;
    case Broken::kShortHeader:
      // Cuts the header line from 27 characters to 25.
      replace("QUARN JOURNAL VF0300 VC0300\n", "QUARN JOURNAL VF0300 VC03\n");
      break;
    case Broken::kQuotes:
      // Both values gain an opening quote with no closing one, the printer's after two spaces. The
      // document name already has a proper pair from JournalHead.
      replace("PrinterName=", "PrinterName=  \"");
      replace("OutputFileName=", "OutputFileName=\"");
      break;
    case Broken::kCarriageReturns:
      replace("\n", "\r\n");
      break;
    case Broken::kShortTime: {
      const std::string full = EncodeSpoolTime(job.start);
      // Five digits leave two whole pairs and half of a third: the default start becomes "CF070".
      // The end time differs in its minute, so it does not match and keeps its 32 digits.
      replace(full, full.substr(0, 5));
      break;
    }
    case Broken::kNonHexTime: {
      const std::string full = EncodeSpoolTime(job.start);
      // The length stays at 32; only the first pair, the low byte of the year, stops being
      // hexadecimal.
      replace(full, "ZZ" + full.substr(2));
      break;
    }
    case Broken::kMissingKeys:
      drop_key("SpoolPath=");
      drop_key("DrawObject=");
      drop_key("EndDocument=");
      break;
    case Broken::kParentNames:
      replace("DrawCommand=", "DrawCommand=..\\");
      replace("DrawObject=", "DrawObject=..\\");
      break;
    case Broken::kAbsoluteNames:
      // The two kinds of line cover two forms of absolute name: a drive with a backslash, and a
      // backslash alone.
      replace("DrawCommand=", "DrawCommand=C:\\");
      replace("DrawObject=", "DrawObject=\\");
      break;
  }
  return text;
}

// The name must match exactly, including case. When nothing matches, kind is left untouched, so
// callers must test the result before using it.
bool BrokenFromName(std::string_view name, Broken& kind) {
  static constexpr std::pair<std::string_view, Broken> kNames[] = {
      {"bad-header", Broken::kBadHeader},   {"short-header", Broken::kShortHeader},
      {"quotes", Broken::kQuotes},          {"cr", Broken::kCarriageReturns},
      {"short-time", Broken::kShortTime},   {"non-hex-time", Broken::kNonHexTime},
      {"missing-keys", Broken::kMissingKeys}, {"parent-names", Broken::kParentNames},
      {"absolute-names", Broken::kAbsoluteNames},
  };
  for (const auto& [text, value] : kNames) {
    if (text == name) {
      kind = value;
      return true;
    }
  }
  return false;
}

}  // namespace journalfix
