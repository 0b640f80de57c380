// The status programs' options: "/" and a letter, an optional decimal length
// of the value, and the value in double quotes. A caller usually hands the
// values over in a temporary parameter file ("/F name"), one "/X "value""
// line each; vigilprefs' autostart file ("/A path") stays in the system folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/win_types.h"

namespace status {

// Scans a command-line text for its options.
class CmdLine {
 public:
  CmdLine() = default;
  explicit CmdLine(std::string text) : command_line_(std::move(text)) {}
  virtual ~CmdLine() = default;

  // The value's length (0 for a flag or an empty value) with the letter of
  // option n (from 0); -1 with letter 0 and an empty value when there is none.
  int ScanOption(int n, char& letter, std::string& value) const;
  // The length prefix of the text from position on (0 when none); position
  // ends on the last character read, or on the first one when none was read.
  static int ReadNumber(std::string_view text, size_t& position);

  const std::string& command_line() const { return command_line_; }

 protected:
  std::string command_line_;
};

// Which program's options: trayvigil's and vigilprefs' (A, D, F, M, O, P, R, S;
// the spooler's driver and port replace those given) or vigilctl's and
// vigilshow's (C, D, F, J, M, O, P, R, S, U; only empty fields are completed,
// and the model comes from the driver's ModelID when none was given).
enum class CmdParamForm { kIcon, kControl };

class CmdParam : public CmdLine {
 public:
  explicit CmdParam(CmdParamForm form = CmdParamForm::kIcon) : form_(form) {}
  CmdParam(std::string command_line, CmdParamForm form = CmdParamForm::kIcon);

  // 1 when the parameter file was read.
  int ReadFile();
  // The letter of a "/X ..." line and its value: from the first double quote
  // (searched from the third character) to the last; false for other lines.
  static bool ParseLine(std::string_view line, char& letter, std::string& value);
  // 1 when the spooler described the printer.
  int CompleteFromPrinter();
  // The bare name of a new empty "Q_S" file in the temporary folder, or "".
  std::string MakeTempName();
  // 1 when a parameter file was made and written (its bare name: new_file()).
  int MakeParamFile(LPCSTR printer, LPCSTR port, LPCSTR model);
  // 1 when folder + new file was written; 0 when it cannot be created.
  int WriteFile();
  // Nonzero when the file (as named, else in the folder) was deleted.
  int DeleteParamFile(LPCSTR name);
  // 1 when the autostart file was made in the system folder (folder() + new_file()).
  int MakeAutostartFile(LPCSTR printer, LPCSTR port, LPCSTR model);
  // 1 when the driver's ModelID gave a model.
  int ReadModelId();

  int remove = 0;
  int simple = 0;
  int close = 0;
  int restart = 0;
  int job = 0;
  LONG job_number = 0;
  std::string model;
  std::string port;
  std::string driver;
  std::string printer;
  std::string parameter_file;
  std::string folder;
  std::string new_file;
  // Why the spooler did not open the printer in CompleteFromPrinter; only
  // ERROR_INVALID_PRINTER_NAME says that the printer is gone.
  DWORD spooler_error = ERROR_SUCCESS;
  // CompleteFromPrinter's result in the constructor.
  int printer_known = 0;

  CmdParamForm form() const { return form_; }

 private:
  void Store(char letter, const std::string& value);
  std::string Contents() const;

  CmdParamForm form_;
};

// Whether a path names a file that the status programs may delete as an
// autostart file: "Q_S*.TMP" directly in the system folder.
bool IsAutostartFilePath(const std::string& path);

// The Run value (HKCU) that starts a printer's task-bar icon at log-on.
inline constexpr const char* kRunKey = "software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace status
