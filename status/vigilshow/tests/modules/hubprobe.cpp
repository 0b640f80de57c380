// A dispatcher library for the status programs' tests: each entry appends
// one line with its arguments to state/hubprobe.log and returns at once.
// Built twice: with every entry, and (HUBPROBE_BARE) with none.
#include <cstdio>
#include <string>

#include "platform/exports.h"
#include "platform/machine_root.h"
#include "platform/processes.h"

#ifndef HUBPROBE_BARE
namespace {

// The log is opened for append and closed on each call, so the lines of several runs add up in
// call order until a test removes the file. If it can't be opened the line is dropped and the
// entry still returns normally. Tests compare the whole text, so a change of format here breaks
// their expected strings.
void Note(const std::string& line) {
  const std::string path = (platform::StateFolder() / "hubprobe.log").string();
  if (FILE* log = std::fopen(path.c_str(), "a")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

// A null pointer is logged as a bare null and an empty string as a pair of quotes, so the log
// tells the two apart.
std::string Text(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

}  // namespace

extern "C" int PrnPopupSimple(const char* printer, const char* port, const char* model) {
  Note("PrnPopupSimple " + Text(printer) + " " + Text(port) + " " + Text(model));
  return 0;
}
extern "C" int PrnPopupDetail(const char* printer, const char* port, const char* model) {
  Note("PrnPopupDetail " + Text(printer) + " " + Text(port) + " " + Text(model));
  return 0;
}
// The job number follows the quoted texts as a plain decimal: job 7 ends the line with "Model-S"
// 7.
extern "C" int PrnPopupProgress(const char* printer, const char* port, const char* model, int job) {
  Note("PrnPopupProgress " + Text(printer) + " " + Text(port) + " " + Text(model) + " " + std::to_string(job));
  return 0;
}
extern "C" int IvgSetEnv(const char* printer, const char* port, const char* model) {
  Note("IvgSetEnv " + Text(printer) + " " + Text(port) + " " + Text(model));
  return 0;
}
extern "C" int IvgAllClose() {
  Note("IvgAllClose");
  return 0;
}
extern "C" void IvgIconRestart() { Note("IvgIconRestart"); }
extern "C" int IvgPrnClose(const char* printer, const char* port) {
  Note("IvgPrnClose " + Text(printer) + " " + Text(port));
  return 0;
}

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, PrnPopupSimple), PLATFORM_EXPORT(2, PrnPopupDetail),
                      PLATFORM_EXPORT(3, PrnPopupProgress), PLATFORM_EXPORT(4, IvgSetEnv),
                      PLATFORM_EXPORT(5, IvgAllClose), PLATFORM_EXPORT(6, IvgIconRestart),
                      PLATFORM_EXPORT(7, IvgPrnClose));
#else
// The bare build still loads as a library, but a lookup of any of the view names fails in it.
extern "C" int HubProbeBare() { return 0; }
PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, HubProbeBare));
#endif
