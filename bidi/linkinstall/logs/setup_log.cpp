/*
 * Writes CRLF-terminated lines to one trace file. While no file is open, writes do nothing, so
 * callers need not test for an open log.
 */
#include "logs/setup_log.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/last_error.h"

namespace linkinstall {

void SetupLog::Open(const std::string& path) {
  if (IsOpen()) return;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  file_.reset(file);
  path_ = path;
}

void SetupLog::Write(std::string_view text) {
  if (!IsOpen()) return;
  platform::PreserveLastError keep;
  std::string line(text);
  line += "\r\n";
  DWORD written = 0;
  WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void SetupLog::WriteError(std::string_view text) {
  // Taken before anything else, since building and writing the text could change the thread's last
  // error. It is printed in hexadecimal: error 32 appears as 20.
  const DWORD error = GetLastError();
  Write(text);
  char line[64];
  std::snprintf(line, sizeof line, "[Error]\tError code was %0x.\n", static_cast<unsigned>(error));
  Write(line);
}

}  // namespace linkinstall
