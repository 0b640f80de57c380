// Entries of the trace-library stand-in.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/tracekit/trace_log.h"
#include "platform/exports.h"

extern "C" {

void KlTrace_M(int level, const char* file, int line, const char* format, ...) {
  if (!format) return;
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  tracekit::WriteTraceLine(level, file, line, text);
}

void KlDump(int level, const char* file, int line, const void* bytes, DWORD length) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* data = static_cast<const unsigned char*>(bytes);
  if (!data) length = 0;
  // All rows of one dump go to the log in one write: they stay together, and a
  // dump costs one system call rather than one per 16 bytes.
  std::string lines, row;
  for (DWORD i = 0; i < length; ++i) {
    if (!row.empty()) row += ' ';
    row += kDigits[data[i] >> 4];
    row += kDigits[data[i] & 15];
    if (i % 16 == 15 || i + 1 == length) {
      lines += tracekit::FormatTraceLine(level, file, line, row);
      row.clear();
    }
  }
  if (!lines.empty()) tracekit::AppendTraceLines(lines);
}

}  // extern "C"

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, KlTrace_M), PLATFORM_EXPORT(2, KlDump));
