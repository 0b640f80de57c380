/*
 * Formats a printf-style message and appends it to one fixed log file, which is opened and closed
 * again for each entry. Both public functions test a switch before any formatting and then share
 * one helper; they differ in where the switch comes from.
 */
#include "app/trace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "app/statwin_app.h"
#include "platform/files.h"

namespace statwin {

namespace {

constexpr const char* kTraceFile = "c:\\MERLE.LOG";

void Append(const char* format, va_list arguments) {
  va_list measure;
  // vsnprintf uses up the list it reads, so the measuring pass gets a copy and the second pass
  // still finds its arguments.
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return;
  // The extra byte holds the terminating zero, which is not written to the file.
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, arguments);
  HANDLE file = CreateFileA(kTraceFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // OPEN_ALWAYS leaves the file pointer at the start, so without this seek each entry would
  // overwrite the beginning of the log.
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

void IvgTraceTo(int trace_flag, const char* format, ...) {
  if (trace_flag == 0) return;
  va_list arguments;
  va_start(arguments, format);
  Append(format, arguments);
  va_end(arguments);
}

void IvgTrace(const char* format, ...) {
  if (StatwinApp().trace_flag == 0) return;
  va_list arguments;
  va_start(arguments, format);
  Append(format, arguments);
  va_end(arguments);
}

}  // namespace statwin
