/*
 * Turns a command line, and the parameter file it may name, into printer, port, driver, model and
 * flag fields, and writes such files in turn. Constructing a CmdParam scans the options in order,
 * lets the lines of the file overwrite them, and then asks the spooler and, in the control form,
 * the registry. For writing, a file name is made first, then the fields are set and put out as
 * lines that ParseLine can read back. Both directions share folder, which is set to the temporary
 * folder when a bare name needs one and to the system folder for autostart files.
 */
#include "command_options.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "common/asciicase/ascii_case.h"
#include "common/registry/registry.h"
#include "common/toolsupport/printer_names.h"
#include "owned_handle.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/spooler/spooler.h"
#include "text_file.h"

namespace status {
namespace {

// The parameter file reader's line buffer held 1300 characters.
constexpr size_t kFileLinePiece = 1299;

// A blank is not among these, so ReadNumber runs over the blanks between a length and its opening
// quote.
bool EndsOption(char c) { return c == '"' || c == '/' || c == '\0' || c == '\n'; }

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
  return folder + "\\" + name;
}

// GetTempPathA returns the size it needs when the buffer is too small, so a length at or above the
// buffer size means there is no usable path and the current folder stands in.
std::string TemporaryFolder() {
  char path[MAX_PATH + 1] = {};
  DWORD length = GetTempPathA(sizeof path, path);
  if (length == 0 || length >= sizeof path) return ".\\";
  return path;
}

std::string SystemFolder() {
  char path[MAX_PATH + 1] = {};
  UINT length = GetSystemDirectoryA(path, sizeof path);
  if (length == 0 || length >= sizeof path) return {};
  return path;
}

std::string BareName(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the autostart files this code makes: "Q_S*.TMP" directly in the system folder.
bool IsOldAutostartFile(const std::string& path) {
  std::string system = SystemFolder();
  size_t slash = path.find_last_of('\\');
  if (system.empty() || slash == std::string::npos) return false;
  std::string folder = path.substr(0, slash);
  std::string name = path.substr(slash + 1);
  while (!system.empty() && system.back() == '\\') system.pop_back();
  // "Q_S" and ".TMP" make 7 characters, so more than 7 asks for at least one between them:
  // "Q_S1.TMP" passes, "Q_S.TMP" does not.
  return EqualNoCase(folder, system) && name.size() > 7 && EqualNoCase(name.substr(0, 3), "Q_S") &&
         EqualNoCase(name.substr(name.size() - 4), ".TMP") && name.find_first_of("/:") == std::string::npos;
}

}  // namespace

bool IsAutostartFilePath(const std::string& path) { return IsOldAutostartFile(path); }

// Characters other than digits are passed over, not refused. In /P12 "..." with position 2, the
// digits and the blank are read up to the quote at 5; the result is 12 and position ends at 4.
int CmdLine::ReadNumber(std::string_view text, size_t& position) {
  const size_t start = position;
  long long number = 0;
  size_t i = start;
  for (; i < text.size() && !EndsOption(text[i]); ++i) {
    // Held at INT_MAX: a length that long can never fit, so the value reads as a flag.
    if (text[i] >= '0' && text[i] <= '9') number = std::min<long long>(number * 10 + (text[i] - '0'), INT_MAX);
  }
  position = i > start ? i - 1 : start;
  return static_cast<int>(number);
}

// Each call scans from the start and counts options until it reaches n, so no state is kept
// between calls. Take /S /P5 "Laser" with n = 1: /S is counted and passed, the length 5 is read
// with position on the blank at 6, the quote is found at 7, and the five characters from 8 on are
// the value.
int CmdLine::ScanOption(int n, char& letter, std::string& value) const {
  letter = 0;
  value.clear();
  const std::string_view text = command_line_;
  bool quoted = false;
  int count = 0;
  size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    // Quotes matter here for values without a length: the scan resumes before their opening quote,
    // so the slash in /P "a/b" is not taken for an option.
    if (text[i] == '"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    if (text[i] != '/' || quoted) {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) break;
    const char found = text[i + 1];
    size_t position = i + 2;
    const bool read_any = position < text.size() && !EndsOption(text[position]);
    const int length = position < text.size() ? ReadNumber(text, position) : 0;
    // The characters that follow the scan position.
    const size_t after = position < text.size() ? text.size() - position - 1 : 0;
    const size_t resume = read_any ? position + 1 : position;
    if (length > 0) {
      const size_t open = text.find('"', position);
      // A length with no quote anywhere after it ends the scan as if there were no more options;
      // letter is still 0 at this point.
      if (open == std::string_view::npos) return -1;
      if (count == n) {
        letter = found;
        // The value must also lie inside the text: the quote may stand far
        // after the scan position.
        if (after >= static_cast<size_t>(length) + 2 && open + 1 + static_cast<size_t>(length) <= text.size()) {
          value.assign(text.substr(open + 1, static_cast<size_t>(length)));
          return length;
        }
        return 0;
      }
      ++count;
      // Skipped whole: quotes and slashes inside the value are never seen.
      const size_t past = open + static_cast<size_t>(length) + 2;
      i = past < text.size() ? past : text.size();
      continue;
    }
    if (count == n) {
      letter = found;
      size_t open = resume;
      while (open < text.size() && text[open] != '"' && text[open] != '/' && text[open] != '\0' &&
             text[open] != '\n') {
        ++open;
      }
      // The opening quote must follow the scan position: a value written
      // directly after the letter reads as a flag.
      if (open < text.size() && text[open] == '"' && open > position) {
        // Without a length the value ends at the next quote, so a value that itself holds a quote
        // needs the length form.
        const size_t close = text.find('"', open + 1);
        if (close != std::string_view::npos) {
          const size_t found_length = close - open - 1;
          if (after >= found_length + 2) {
            value.assign(text.substr(open + 1, found_length));
            return static_cast<int>(found_length);
          }
        }
      }
      return 0;
    }
    ++count;
    i = resume;
  }
  return -1;
}

// The order matters: options first, then the file, whose lines overwrite them, then the spooler,
// which needs the printer name from either. When an option is repeated, the last one counts.
CmdParam::CmdParam(std::string command_line, CmdParamForm form) : CmdLine(std::move(command_line)), form_(form) {
  std::string file_option;
  std::string autostart_option;
  char letter = 0;
  std::string value;
  for (int n = 0; ScanOption(n, letter, value) >= 0; ++n) {
    const char upper = UpperAscii(letter);
    if (upper == 'F') {
      file_option = value;
    } else if (upper == 'A' && form_ == CmdParamForm::kIcon) {
      new_file = value;
      autostart_option = value;
    } else {
      Store(upper, value);
    }
  }
  // A name typed in a UTF-8 shell stands for the printer of its code-page
  // form; the system's programs pass code-page bytes, kept as they are when
  // no printer has a converted name.
  if (!printer.empty()) printer = toolsupport::GivenPrinterName(printer);
  // /A goes before /F, and then the /F file is neither read nor deleted. An autostart file is kept
  // for the next log-on, while an /F file is used once and deleted after reading.
  if (!autostart_option.empty()) {
    parameter_file = autostart_option;
    new_file.clear();
    ReadFile();
  } else if (!file_option.empty()) {
    parameter_file = file_option;
    ReadFile();
    DeleteParamFile(file_option.c_str());
  }
  if (form_ == CmdParamForm::kControl) {
    // Close overrides restart when both were given, on the command line or in the file.
    if (close) restart = 0;
    printer_known = CompleteFromPrinter();
    // Must follow CompleteFromPrinter, since the driver name it may fill in is part of the
    // registry key read here.
    if (model.empty()) ReadModelId();
  } else {
    printer_known = CompleteFromPrinter();
  }
}

// Expects an upper-case letter. U, C and J have no effect in the icon form, and unknown letters
// are ignored. An empty value still overwrites an earlier one.
void CmdParam::Store(char letter, const std::string& value) {
  const bool control = form_ == CmdParamForm::kControl;
  switch (letter) {
    case 'P':
      printer = value;
      break;
    case 'O':
      port = value;
      break;
    case 'D':
      driver = value;
      break;
    case 'M':
      model = value;
      break;
    case 'R':
      remove = 1;
      break;
    case 'S':
      simple = 1;
      break;
    case 'U':
      if (control) close = 1;
      break;
    case 'C':
      if (control) restart = 1;
      break;
    case 'J':
      if (control) {
        job = 1;
        job_number = static_cast<LONG>(std::atoi(value.c_str()));
      }
      break;
    default:
      break;
  }
}

bool CmdParam::ParseLine(std::string_view line, char& letter, std::string& value) {
  if (line.size() < 2 || line[0] != '/') return false;
  letter = line[1];
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  value.clear();
  const size_t open = line.size() > 2 ? line.find('"', 2) : std::string_view::npos;
  if (open == std::string_view::npos) return true;
  // Searching from the end keeps quotes inside a name: /P "a"b" gives a"b. If the only quote is
  // the opening one, the rest of the line is the value.
  const size_t close = line.rfind('"');
  if (close == open) {
    value.assign(line.substr(open + 1));
  } else {
    value.assign(line.substr(open + 1, close - open - 1));
  }
  return true;
}

int CmdParam::ReadFile() {
  std::optional<std::string> text = IsFile(parameter_file) ? ReadTextFile(parameter_file.c_str()) : std::nullopt;
  // The temporary folder is tried only while folder is empty. It stays set afterwards, so
  // DeleteParamFile looks in the same place for the file.
  if (!text && folder.empty()) {
    folder = TemporaryFolder();
    const std::string in_folder = Join(folder, parameter_file);
    if (IsFile(in_folder)) text = ReadTextFile(in_folder.c_str());
  }
  if (!text) return 0;
  LinePieces pieces(*text, kFileLinePiece);
  std::string_view piece;
  while (pieces.Next(piece)) {
    char letter = 0;
    std::string value;
    if (ParseLine(piece, letter, value) && UpperAscii(letter) != 'F' && UpperAscii(letter) != 'A') Store(UpperAscii(letter), value);
  }
  return 1;
}

// The icon form takes the spooler's driver and port over those given; the control form fills only
// empty ones. An empty printer name returns 0 and leaves spooler_error as it was.
int CmdParam::CompleteFromPrinter() {
  if (printer.empty()) return 0;
  HANDLE handle = nullptr;
  spooler_error = ERROR_SUCCESS;
  if (!OpenPrinterA(printer.c_str(), &handle, nullptr)) {
    spooler_error = GetLastError();
    return 0;
  }
  // Closes the printer on each return below, including the early ones.
  struct Closer {
    HANDLE handle;
    ~Closer() { ClosePrinter(handle); }
  } closer{handle};
  DWORD needed = 0;
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2A)) return 0;
  // Aligned for the record at its start; the strings follow it.
  auto buffer = std::make_unique<std::max_align_t[]>(needed / sizeof(std::max_align_t) + 1);
  std::memset(buffer.get(), 0, needed);
  if (!GetPrinterA(handle, 2, reinterpret_cast<LPBYTE>(buffer.get()), needed, &needed)) return 0;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.get());
  const bool replace = form_ == CmdParamForm::kIcon;
  // The strings lie in the buffer, so they are copied into the fields before it is freed.
  if (info->pDriverName && (replace || driver.empty())) driver = info->pDriverName;
  if (info->pPortName && (replace || port.empty())) port = info->pPortName;
  return 1;
}

std::string CmdParam::MakeTempName() {
  folder = TemporaryFolder();
  char path[MAX_PATH + 1] = {};
  // With 0 as the number, the call also creates the empty file, which reserves the name until
  // WriteFile fills it.
  if (GetTempFileNameA(folder.c_str(), "Q_S", 0, path) == 0) {
    new_file.clear();
  } else {
    new_file = BareName(path);
  }
  return new_file;
}

// Empty fields and unset flags get no line. A printer Laser with simple set gives /P "Laser" and
// then /S. No lengths are written, as ParseLine goes by the quotes.
std::string CmdParam::Contents() const {
  std::string lines;
  if (!printer.empty()) lines += "/P \"" + printer + "\"\n";
  if (!driver.empty()) lines += "/D \"" + driver + "\"\n";
  if (!port.empty()) lines += "/O \"" + port + "\"\n";
  if (!model.empty()) lines += "/M \"" + model + "\"\n";
  if (simple) lines += "/S\n";
  if (remove) lines += "/R\n";
  if (form_ == CmdParamForm::kControl) {
    if (close) lines += "/U\n";
    if (restart) lines += "/C\n";
    if (job) lines += "/J \"" + std::to_string(job_number) + "\"\n";
  }
  return lines;
}

// folder and new_file must be set beforehand. When writing fails, the empty file that reserved the
// name is removed.
int CmdParam::WriteFile() {
  const std::string path = Join(folder, new_file);
  if (!WriteTextFile(path.c_str(), Contents())) {
    DeleteParamFile(new_file.c_str());
    return 0;
  }
  return 1;
}

// Null arguments become empty and so get no line. The driver and the flags are not reset: what
// they hold is written too.
int CmdParam::MakeParamFile(LPCSTR printer_name, LPCSTR port_name, LPCSTR model_name) {
  if (MakeTempName().empty()) return 0;
  printer = printer_name ? printer_name : "";
  port = port_name ? port_name : "";
  model = model_name ? model_name : "";
  return WriteFile();
}

// Looks in the same order as ReadFile, first the name as given and then in folder, so the file
// that was read is the one deleted.
int CmdParam::DeleteParamFile(LPCSTR name) {
  if (name == nullptr || name[0] == '\0') return 0;
  if (folder.empty()) folder = TemporaryFolder();
  if (IsFile(name)) return DeleteFileA(name);
  const std::string in_folder = Join(folder, name);
  if (IsFile(in_folder)) return DeleteFileA(in_folder.c_str());
  return 0;
}

// Run values are named after the printer, or after the port when there is no printer name. The
// file of the earlier entry is deleted before a new one is made; the Run value itself is only read
// here.
int CmdParam::MakeAutostartFile(LPCSTR printer_name, LPCSTR port_name, LPCSTR model_name) {
  const char* value_name = printer_name && printer_name[0] ? printer_name : (port_name ? port_name : "");
  {
    Registry run(HKEY_CURRENT_USER, kRunKey, FALSE, KEY_READ);
    const std::string old = run.GetString(value_name, "", 256);
    if (!old.empty()) {
      // The previous file is the old command line's /A value; program paths
      // in quotes stand before it.
      CmdLine old_line(old);
      char letter = 0;
      std::string value;
      std::string previous;
      for (int n = 0; old_line.ScanOption(n, letter, value) >= 0; ++n) {
        if (UpperAscii(letter) == 'A') previous = value;
      }
      // An /A value that names anything but a Q_S file directly in the system folder is left
      // alone.
      if (!previous.empty() && IsOldAutostartFile(previous) && IsFile(previous)) DeleteFileA(previous.c_str());
    }
  }
  const std::string system = SystemFolder();
  if (system.empty()) return 0;
  folder = Join(system, "");
  if (folder.back() != '\\') folder += "\\";
  char path[MAX_PATH + 1] = {};
  new_file = GetTempFileNameA(system.c_str(), "Q_S", 0, path) == 0 ? std::string() : BareName(path);
  if (new_file.empty()) return 0;
  printer = printer_name ? printer_name : "";
  port = port_name ? port_name : "";
  model = model_name ? model_name : "";
  return WriteFile();
}

// Needs driver to be filled in. When ModelID is missing or empty, model keeps its value.
int CmdParam::ReadModelId() {
  Registry driver_key(HKEY_LOCAL_MACHINE, (std::string("software\\QUARN\\IVG3\\Driver\\") + driver).c_str(), FALSE,
                      KEY_READ);
  std::string found = driver_key.GetString("ModelID", "", 257);
  if (found.empty()) return 0;
  model = found;
  return 1;
}

}  // namespace status
