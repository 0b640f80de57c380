// IvgTrace: appends one formatted entry to "c:\MERLE.LOG" while the trace
// switch was on when the library loaded; a file that cannot be opened is
// skipped.
#pragma once

namespace statwin {

void IvgTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, for a given switch (the application's, or a test's).
void IvgTraceTo(int trace_flag, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace statwin
