// The parameter file and the progress program a published job starts: the
// file names printer, output and spooler job; the program's path comes from
// the status-settings library "vigilinfo.dll".
#pragma once

#include <functional>
#include <string>

#include "platform/win_types.h"

namespace jobkeep {

// The three lines of the parameter file.
std::string ProgressParameterText(const std::string& printer, const std::string& output, DWORD spooler_job_id);

// Opens a fresh temporary file for the parameters: for writing, not shared,
// truncated, with the archive attribute.
HANDLE OpenParameterFileForWriting(const char* path);
using ParameterFileOpener = std::function<HANDLE(const char* path)>;

// Writes the parameter file under a fresh "QN" temporary name; its Windows
// path, or "" when no name could be opened (at most 100 names are tried, each
// one not opened is removed again) or the write failed.
std::string WriteProgressParameterFile(const std::string& printer, const std::string& output, DWORD spooler_job_id,
                                       const ParameterFileOpener& open = OpenParameterFileForWriting);

// The progress program's path for the printer, asked of "vigilinfo.dll" while
// the spool transport's process-wide lock is held; "" when the library is
// missing, lacks its entry or fails.
std::string FindProgressProgram(const std::string& printer);

// Starts `program` with "/F" and the parameter file as one quoted argument.
// Without a program, or when it cannot be started, the file is deleted and
// false is returned.
bool StartProgressProgram(const std::string& program, const std::string& parameter_file);

}  // namespace jobkeep
