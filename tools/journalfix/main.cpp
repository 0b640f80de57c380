// journalfix: writes jobs as the outside spooling side does, for tests and demos.
//   journalfix write <description> <folder>   a job; description: comma-separated
//        sheets=N, commands=N, references=N, port=P, printer=P, spool=<Windows folder>,
//        name=<journal file name>, end=End|Abort|none, sample=<drawfix sample>,
//        properties=yes, and replay options of the sheets' print-properties
//        files: layout=N, deselected=MASK, page-files=0|1, copies=N, collate=0|1,
//        reverse=0|1, progress=0|1, preview=0|1, watermark=0|1,
//        watermark-entry=N, copy-document=0|1, mirror=0..3. With properties=yes
//        or any option, each sheet gets a print-properties file made from the
//        printer model's default device mode on the machine root.
//   journalfix spool <description>            a job spooled as the outside spooling side
//        does: written into its spool folder (spool=, by default C:\SPOOL, made
//        when missing) under the first free journal name unless name= gives
//        one, started now, journal last; then `jobkeep <journal>` is started
//        and the journal's Windows path printed
//   journalfix grow <journal> <n> [<pause ms>]  appends n complete sheets like the last whose files
//        remain, line by line, copying its draw-command and print-properties files
//   journalfix end <journal> End|Abort          appends the end of the document
//        Both take journals of a machine root's drive folders, by Windows path (C:\...) or
//        host path, refuse any other file with the job-queue program's verdict on it, and never
//        create or re-create a journal.
//   journalfix hold-lock <draw-object> <ms>     holds the header lock, then releases it
//   journalfix broken <kind> <description> <journal>  a journal with one fault; kinds:
//        bad-header short-header quotes cr short-time non-hex-time missing-keys
//        parent-names absolute-names
//   journalfix list <list> <path>...            a deferred-deletion list
// Other paths on the command line are host paths.
#include <cctype>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/printer_names.h"
#include "drawfix/samples.h"
#include "journal/journal.h"
#include "journal/journal_status_text.h"
#include "journalfix.h"
#include "model_lookups.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/spooler/spooler.h"
#include "services.h"

namespace {

// The usage on standard error (status 2) or, when asked for, on standard output (status 0).
int Usage(std::FILE* out = stderr) {
  std::fprintf(out,
               "usage: journalfix write <description> <folder> | spool <description> |\n"
               "       grow <journal> <n> [<pause ms>] |\n"
               "       end <journal> End|Abort | hold-lock <draw-object> <ms> |\n"
               "       broken <kind> <description> <journal> | list <list> <path>...\n");
  if (out == stderr) return 2;
  return std::fflush(out) == 0 ? 0 : 1;
}

bool Number(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool SignedNumber(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The default device mode of the printer's model, from the printer's driver on the machine root.
bool PrinterDevMode(const std::string& printer, propfix::DevModeBytes& bytes) {
  HANDLE handle = nullptr;
  if (!OpenPrinterA(printer.c_str(), &handle, nullptr)) {
    std::fprintf(stderr, "journalfix: no printer \"%s\": %s\n", printer.c_str(),
                 toolsupport::ErrorWords(GetLastError()).c_str());
    return false;
  }
  DWORD needed = 0;
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  const bool read = needed > 0 && GetPrinterA(handle, 2, info.data(), needed, &needed);
  ClosePrinter(handle);
  if (!read) {
    std::fprintf(stderr, "journalfix: cannot read the printer \"%s\": %s\n", printer.c_str(),
                 toolsupport::ErrorWords(GetLastError()).c_str());
    return false;
  }
  const char* driver = reinterpret_cast<const PRINTER_INFO_2A*>(info.data())->pDriverName;
  auto devmode = propkit::DefaultDevMode(propkit::CurrentServices(), printer, driver ? driver : "");
  if (!devmode) {
    std::fprintf(stderr, "journalfix: the model of printer \"%s\" gives no default device mode\n", printer.c_str());
    return false;
  }
  std::memcpy(bytes.data(), devmode->data(), bytes.size());
  return true;
}

// 0 when the description is taken; 2 for an item it does not take; 1 when the
// printer gives no device mode for the print-properties files.
int ParseDescription(std::string_view text, journalfix::JobDescription& job) {
  int sheets = 1;
  int commands = 1;
  bool properties = false;
  std::vector<propfix::ReplayOptionSetting> options;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      std::fprintf(stderr, "journalfix: description item \"%.*s\" has no value\n", int(item.size()), item.data());
      return 2;
    }
    const std::string_view key = item.substr(0, equals);
    const std::string value(item.substr(equals + 1));
    int number = 0;
    const int option = propfix::ReplayOptionId(key);
    if (option >= 0 && SignedNumber(value, number)) {
      options.push_back({option, number});
      properties = true;
    } else if (key == "properties" && value == "yes") {
      properties = true;
    } else if (key == "sample" && drawfix::Sample(value)) {
      job.sample = value;
    } else if (key == "sheets" && Number(value, number)) {
      sheets = number;
    } else if (key == "commands" && Number(value, number)) {
      commands = number;
    } else if (key == "references" && Number(value, number) && number <= 0xFFFF) {
      job.draw_object_references = static_cast<std::uint16_t>(number);
    } else if (key == "port") {
      job.port = value;
    } else if (key == "printer") {
      job.printer = toolsupport::GivenPrinterName(value);  // the spooler keeps code-page names
    } else if (key == "spool") {
      job.spool_path = value;
    } else if (key == "name" && value.size() > 4) {
      job.journal_name = value;
      job.draw_object = value.substr(0, value.size() - 3) + "SJO";
    } else if (key == "end" && (value == "End" || value == "Abort" || value == "none")) {
      job.end = value == "none" ? "" : value;
    } else {
      std::fprintf(stderr, "journalfix: bad description item \"%.*s\"\n", int(item.size()), item.data());
      return 2;
    }
  }
  job.sheets.clear();
  for (int i = 0; i < sheets; ++i) {
    journalfix::SheetDescription sheet;
    sheet.draw_commands = commands;
    if (properties) {
      sheet.properties = journalfix::PropertiesName(job, i);
      sheet.options = options;
    }
    job.sheets.push_back(sheet);
  }
  if (properties) {
    // The print-properties files are of a printer of the machine.
    if (!toolsupport::MachineRootServes("journalfix", toolsupport::kNeedsMachine)) return 1;
    job.devmode.emplace();
    if (!PrinterDevMode(job.printer, *job.devmode)) return 1;
  }
  return 0;
}

int Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "journalfix: cannot %s \"%s\"\n", what, path.c_str());
  return 1;
}

// Whether a path names a drive ("C:..."): a Windows path of the machine root.
bool IsWindowsPath(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// A journal as the job-queue program would read it: a file of a drive folder
// of the machine root whose first line is the journal header, named by its
// Windows path or its host path. Its host path, or false with the reason
// (the program's own verdict for a file it would not take).
bool CheckJournal(const std::string& path, std::filesystem::path& host_path, std::string& error) {
  std::error_code failure, no_folder;
  std::optional<std::string> windows;
  if (IsWindowsPath(path)) {
    windows = path;
    const auto mapped = platform::HostPathFromWindowsPath(path, true);
    if (mapped) host_path = *mapped;
    else failure = std::make_error_code(std::errc::no_such_file_or_directory);
  } else {
    host_path = std::filesystem::absolute(path, failure);
  }
  if (!failure && std::filesystem::is_directory(host_path, no_folder)) {
    error = "'" + path + "' is a folder, not a journal";
    return false;
  }
  // The folder is mapped, so that a missing journal gets the reader's verdict too.
  if (!windows && !failure) {
    windows = platform::WindowsPathFromHostPath(host_path.parent_path());
    if (windows) *windows += "\\" + host_path.filename().string();
  }
  if (!windows) {
    error = "'" + path + "' is not in a drive folder of the machine root, where journals are read";
    return false;
  }
  const jobkeep::CJournal journal(*windows);
  if (journal.status() == jobkeep::kJournalOk) return true;
  error = "'" + path + "' is refused: " + jobkeep::JournalStatusText(journal.status());
  return false;
}

int Refuse(const std::string& error) {
  std::fprintf(stderr, "journalfix: %s\n", toolsupport::PrintableText(error).c_str());
  return 1;
}

constexpr const char* kDefaultSpoolFolder = "C:\\SPOOL";

bool NamesTheJournal(std::string_view description) {
  return description.starts_with("name=") || description.find(",name=") != std::string_view::npos;
}

// Writes the job into its spool folder and starts the job-queue program on it.
int Spool(const std::string& description) {
  journalfix::JobDescription job;
  if (const int refused = ParseDescription(description, job)) return refused;
  // A job for a printer the spooler does not know could never print: it is
  // refused before anything is spooled.
  HANDLE printer = nullptr;
  if (!OpenPrinterA(job.printer.c_str(), &printer, nullptr))
    return Refuse("cannot spool a job for the printer '" + job.printer + "': " +
                  toolsupport::ErrorWords(GetLastError()) + "; nothing spooled");
  ClosePrinter(printer);
  if (job.spool_path.empty()) job.spool_path = kDefaultSpoolFolder;
  if (!CreateDirectoryA(job.spool_path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    std::fprintf(stderr, "journalfix: cannot make the spool folder \"%s\" (error %lu)\n", job.spool_path.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  const auto folder = platform::HostPathFromWindowsPath(job.spool_path, false);
  if (!folder) return Fail("find the spool folder", job.spool_path);
  if (!NamesTheJournal(description)) {
    job.journal_name = journalfix::FreeJournalName(*folder);
    if (job.journal_name.empty()) return Fail("find a free journal name in", job.spool_path);
    job.draw_object = job.journal_name.substr(0, job.journal_name.size() - 3) + "SJO";
    for (std::size_t i = 0; i < job.sheets.size(); ++i) {
      if (!job.sheets[i].properties.empty()) job.sheets[i].properties = journalfix::PropertiesName(job, static_cast<int>(i));
    }
  }
  GetLocalTime(&job.start);
  std::string error;
  if (!journalfix::WriteJob(job, *folder, error)) {
    std::fprintf(stderr, "journalfix: %s\n", error.c_str());
    return 1;
  }
  const std::string journal = job.spool_path + "\\" + job.journal_name;
  std::string line = "jobkeep " + journal;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "journalfix: cannot start jobkeep (error %lu)\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("%s\n", journal.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return Usage(stdout);
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // What each command asks of the machine root: write and broken lay their
  // files out where they are asked and use no machine, unless the job has
  // print-properties files, whose printer must exist (ParseDescription);
  // spool, grow and end work on the machine's printers and journals;
  // hold-lock and list use host files only.
  using toolsupport::MachineRootServes;
  using toolsupport::kNeedsMachine;
  if (command == "write" && argc == 4) {
    journalfix::JobDescription job;
    if (const int refused = ParseDescription(argv[2], job)) return refused;
    std::string error;
    if (journalfix::WriteJob(job, argv[3], error)) return 0;
    std::fprintf(stderr, "journalfix: %s\n", error.c_str());
    return 1;
  }
  if (command == "spool" && argc == 3) return MachineRootServes("journalfix", kNeedsMachine) ? Spool(argv[2]) : 1;
  if (command == "grow" && (argc == 4 || argc == 5)) {
    int count = 0;
    int pause = 0;
    if (!Number(argv[3], count) || (argc == 5 && !Number(argv[4], pause))) return Usage();
    if (!MachineRootServes("journalfix", kNeedsMachine)) return 1;
    std::string error;
    journalfix::GrowthPattern pattern;
    std::filesystem::path journal;
    if (!CheckJournal(argv[2], journal, error) || !journalfix::ReadGrowthPattern(journal, pattern, error))
      return Refuse(error);
    for (int i = 0; i < count; ++i) {
      if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      if (!journalfix::AppendSheet(journal, pattern, error))
        return Refuse(error + " (" + std::to_string(i) + " of " + toolsupport::Counted(count, "sheet") + " appended)");
    }
    return 0;
  }
  if (command == "end" && argc == 4) {
    const std::string end = argv[3];
    if (end != "End" && end != "Abort") return Usage();
    if (!MachineRootServes("journalfix", kNeedsMachine)) return 1;
    std::string error;
    std::filesystem::path journal;
    if (!CheckJournal(argv[2], journal, error)) return Refuse(error);
    return journalfix::AppendLines(journal, journalfix::EndLine(end)) ? 0 : Fail("append to", argv[2]);
  }
  if (command == "hold-lock" && argc == 4) {
    int ms = 0;
    if (!Number(argv[3], ms)) return Usage();
    HANDLE file = platform::CreateFileOnHostPath(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) return Fail("open", argv[2]);
    if (!LockFile(file, 0, 0, 12, 0)) {
      CloseHandle(file);
      return Fail("lock the header of", argv[2]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    UnlockFile(file, 0, 0, 12, 0);
    CloseHandle(file);
    return 0;
  }
  if (command == "broken" && argc == 5) {
    journalfix::Broken kind;
    journalfix::JobDescription job;
    if (!journalfix::BrokenFromName(argv[2], kind) || ParseDescription(argv[3], job) != 0) return Usage();
    const std::string text = journalfix::BrokenJournal(job, kind);
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out << text;
    return out ? 0 : Fail("write", argv[4]);
  }
  if (command == "list" && argc >= 3) {
    std::vector<std::string> paths(argv + 3, argv + argc);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << journalfix::DeletionList(paths);
    return out ? 0 : Fail("write", argv[2]);
  }
  return Usage();
}
