// Writers of jobs as the outside spooling side leaves them.
#include "journalfix.h"

#include <cstdio>
#include <fstream>

#include "drawfix/draw_command_writer.h"
#include "drawfix/draw_object_writer.h"
#include "drawfix/samples.h"

namespace journalfix {

namespace {

bool WriteBytes(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

std::string Line(std::string_view key, std::string_view value) {
  std::string line(key);
  line += value;
  line += '\n';
  return line;
}

}  // namespace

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
  std::snprintf(option, sizeof option, "%X", job.print_option);
  text += Line("SysPrintOption=", option);
  text += Line("SpoolStartTime=", EncodeSpoolTime(job.start));
  text += Line("DrawObject=", job.draw_object);
  text += Line("EndOfJobHeader=", "");
  text += Line("StartDocument=", "");
  return text;
}

std::string SheetLines(const JobDescription& job, int sheet) {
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

std::string PropertiesName(const JobDescription& job, int sheet) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%03d.SJP", sheet);
  return job.journal_name.substr(0, job.journal_name.rfind('.')) + suffix;
}

propfix::Bytes PropertiesFile(const propfix::DevModeBytes& devmode, const SheetDescription& sheet, std::string& error) {
  propfix::DevModeBytes bytes = devmode;
  if (!propfix::ApplyReplayOptions(bytes, sheet.options, error)) return {};
  // The record sits after a header of 64 bytes, as the spooling side leaves it.
  return propfix::PropsFile(bytes, 64);
}

bool WriteJob(const JobDescription& job, const std::filesystem::path& folder, std::string& error) {
  auto write = [&error](const std::filesystem::path& path, const void* data, std::size_t size) {
    if (WriteBytes(path, data, size)) return true;
    error = "cannot write " + path.string();
    return false;
  };
  std::optional<drawfix::RecordedJob> sample;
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
  const drawfix::Bytes& page = sample ? sample->page : empty_page;
  for (std::size_t sheet = 0; sheet < job.sheets.size(); ++sheet) {
    const SheetDescription& description = job.sheets[sheet];
    for (int i = 0; i < description.draw_commands; ++i) {
      if (!write(folder / DrawCommandName(job, static_cast<int>(sheet), i), page.data(), page.size())) return false;
    }
    if (job.devmode && !description.properties.empty()) {
      const propfix::Bytes properties = PropertiesFile(*job.devmode, description, error);
      if (properties.empty()) return false;
      if (!write(folder / description.properties, properties.data(), properties.size())) return false;
    }
  }
  auto objects = sample ? sample->objects : DrawObjectFile(1, job.draw_object_references);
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
    if (!taken(".SJH") && !taken(".SJO") && !taken(".SJA")) return std::string(stem) + ".SJH";
  }
  return {};
}

std::string DeletionList(const std::vector<std::string>& paths) {
  std::string text = "QUARN JOURNAL VF0300 VC0300\n";
  for (const std::string& path : paths) text += path + "\n";
  return text;
}

bool AppendLines(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  while (!text.empty() && out) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    out.write(text.data(), static_cast<std::streamsize>(length));
    out.flush();
    text.remove_prefix(length);
  }
  return static_cast<bool>(out);
}

bool ReadGrowthPattern(const std::filesystem::path& journal, GrowthPattern& pattern) {
  std::ifstream in(journal, std::ios::binary);
  if (!in) return false;
  pattern = GrowthPattern();
  pattern.job.journal_name = journal.filename().string();
  SheetDescription sheet;
  std::vector<std::string> pages;
  bool attribute_seen = false;
  std::string line;
  auto value = [&line](std::string_view key) { return line.substr(key.size()); };
  while (std::getline(in, line)) {
    if (line.starts_with("StartSheet=")) {
      ++pattern.sheets;
      sheet = SheetDescription();
      pages.clear();
      attribute_seen = false;
    } else if (line.starts_with("PrintSheetProperties=")) {
      sheet.properties = value("PrintSheetProperties=");
    } else if (line.starts_with("DrawCommand=")) {
      pages.push_back(value("DrawCommand="));
    } else if (line.starts_with("DrawAttribute=") && !attribute_seen) {
      sheet.attribute = value("DrawAttribute=");
      attribute_seen = true;
    } else if (line.starts_with("EndSheet=")) {
      sheet.draw_commands = static_cast<int>(pages.size());
      pattern.job.sheets = {sheet};
      pattern.properties_source = sheet.properties;
      pattern.page_sources = pages;
      pattern.pattern_sheet = pattern.sheets - 1;
    }
  }
  return true;
}

bool AppendSheet(const std::filesystem::path& journal, GrowthPattern& pattern, std::string& error) {
  const std::filesystem::path folder = journal.parent_path();
  auto copy = [&](const std::string& from, const std::string& to) {
    // Only plain names in the journal's folder are read: a journal may name anything.
    const bool plain = !from.empty() && from.find_first_of("/\\:") == std::string::npos && from != "." && from != "..";
    std::error_code failure;
    if (!plain || from == to || !std::filesystem::exists(folder / from, failure)) return true;
    if (std::filesystem::copy_file(folder / from, folder / to, std::filesystem::copy_options::overwrite_existing, failure)) {
      return true;
    }
    error = "cannot copy " + (folder / from).string() + " to " + (folder / to).string() + ": " + failure.message();
    return false;
  };
  const int sheet = pattern.sheets;
  SheetDescription& description = pattern.job.sheets.front();
  // A properties file of the pattern's own (the writer names one per sheet)
  // gets a copy for each new sheet; a name the sheets share stays shared.
  if (!pattern.properties_source.empty() &&
      pattern.properties_source == PropertiesName(pattern.job, pattern.pattern_sheet)) {
    description.properties = PropertiesName(pattern.job, sheet);
    if (!copy(pattern.properties_source, description.properties)) return false;
  }
  for (std::size_t i = 0; i < pattern.page_sources.size(); ++i) {
    if (!copy(pattern.page_sources[i], DrawCommandName(pattern.job, sheet, static_cast<int>(i)))) return false;
  }
  if (!AppendLines(journal, SheetLines(pattern.job, sheet))) {
    error = "cannot append to " + journal.string();
    return false;
  }
  ++pattern.sheets;
  return true;
}

std::string BrokenJournal(const JobDescription& job, Broken kind) {
  std::string text = JournalText(job);
  auto replace = [&text](std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  auto drop_key = [&text](std::string_view key) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
      text.erase(at, text.find('\n', at) + 1 - at);
    }
  };
  switch (kind) {
    case Broken::kBadHeader:
      replace("VF0300 VC0300", "VF0300 VC0301");
      break;
    case Broken::kShortHeader:
      replace("QUARN JOURNAL VF0300 VC0300\n", "QUARN JOURNAL VF0300 VC03\n");
      break;
    case Broken::kQuotes:
      replace("PrinterName=", "PrinterName=  \"");
      replace("OutputFileName=", "OutputFileName=\"");
      break;
    case Broken::kCarriageReturns:
      replace("\n", "\r\n");
      break;
    case Broken::kShortTime: {
      const std::string full = EncodeSpoolTime(job.start);
      replace(full, full.substr(0, 5));
      break;
    }
    case Broken::kNonHexTime: {
      const std::string full = EncodeSpoolTime(job.start);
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
      replace("DrawCommand=", "DrawCommand=C:\\");
      replace("DrawObject=", "DrawObject=\\");
      break;
  }
  return text;
}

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
