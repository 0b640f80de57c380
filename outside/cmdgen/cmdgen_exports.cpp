// Entries of the printer-command generator stand-in ("CMDGEN"). Each call is
// logged with its result; the script can force any entry's result or fail its
// n-th call, before the entry does anything.
#include <cstdio>
#include <memory>
#include <string>

#include "generator.h"
#include "platform/exports.h"
#include "script.h"

namespace {

using cmdgen::Generator;

// Loaded with the library, so every load starts from a fresh script and counts.
cmdgen::Script& TheScript() {
  // Built on the first call and shared by all entries from then on, so counts kept in the script
  // run across entries and handles.
  static cmdgen::Script script = cmdgen::Script::Load();
  return script;
}

// The arguments are turned into text before the entry checks them, so a null rectangle has to be
// printable too.
std::string RectText(const VornRect* r) {
  if (!r) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%lu,%lu,%lu,%lu", static_cast<unsigned long>(r->left),
                static_cast<unsigned long>(r->top), static_cast<unsigned long>(r->right),
                static_cast<unsigned long>(r->bottom));
  return text;
}

// Common path of all entries. A script error gives 1, a forced result comes next, and only
// otherwise does the body run and fill in why. A forced result therefore has no side effects: even
// a forced 0 from VornOpen leaves *handle as it was. A null handle to VornStartPage logs
// "VornStartPage() -> 2 (null argument)".
template <class Body>
int RunEntry(const char* name, const std::string& args, Body body) {
  auto& script = TheScript();
  std::string why;
  int result;
  if (!script.error.empty()) {
    why = "script error: " + script.error;
    result = 1;
  } else if (auto forced = script.ForcedResult(name)) {
    result = *forced;
    why = "forced";
  } else {
    result = body(why);
  }
  std::string line = std::string(name) + "(" + args + ") -> " + std::to_string(result);
  if (!why.empty()) line += " (" + why + ")";
  cmdgen::LogCall(line);
  return result;
}

Generator* AsGenerator(VornHandle handle) { return static_cast<Generator*>(handle); }

}  // namespace

extern "C" {

int VornOpen(VornHandle* handle, const void* job_info, const VornInitBlock* init) {
  return RunEntry("VornOpen", "", [&](std::string& why) {
    // The comma expression stores the reason and returns 2 in one statement; the other entries use
    // the same form.
    if (!handle || !job_info || !init) return why = "null argument", 2;
    auto job = cmdgen::ReadJobInfo(job_info);
    auto generator = std::make_unique<Generator>(TheScript().mode, *init);
    int code = generator->Open(job);
    // The error text is copied into why before the generator is destroyed on return. *handle is
    // written only on success, when ownership passes to the caller.
    if (code) return why = generator->error(), code;
    *handle = generator.release();
    return 0;
  });
}

int VornStartPage(VornHandle handle, const void* page_info) {
  return RunEntry("VornStartPage", "", [&](std::string& why) {
    if (!handle || !page_info) return why = "null argument", 2;
    Generator* g = AsGenerator(handle);
    // The 0 has no effect on the stream, because Generator::StartPage puts its own running number
    // in its place.
    int code = g->StartPage(cmdgen::ReadPageInfo(page_info, 0));
    if (code) why = g->error();
    return code;
  });
}

int VornBand(VornHandle handle, const VornRect* dirty, const VornPlane* plane0, const VornPlane* plane1,
             const VornRect* band, DWORD reserved) {
  return RunEntry("VornBand", "band " + RectText(band) + " dirty " + RectText(dirty) + (plane1 ? " tags" : ""),
                  [&](std::string& why) {
                    // plane1 is the one pointer that may be null; it then counts as a band without
                    // tags.
                    if (!handle || !dirty || !plane0 || !band) return why = "null argument", 2;
                    Generator* g = AsGenerator(handle);
                    int code = g->Band(*dirty, *plane0, plane1, *band);
                    if (code) why = g->error();
                    return code;
                  });
}

int VornEndPage(VornHandle handle, const VornPageEnd* end) {
  // Runs before the null check in the body, so it must not read through a null end.
  return RunEntry("VornEndPage", end ? "cancelled " + std::to_string(end->cancelled) : "null",
                  [&](std::string& why) {
                    if (!handle || !end) return why = "null argument", 2;
                    Generator* g = AsGenerator(handle);
                    int code = g->EndPage(end->cancelled != 0);
                    if (code) why = g->error();
                    return code;
                  });
}

int VornClose(VornHandle handle) {
  return RunEntry("VornClose", "", [&](std::string& why) {
    if (!handle) return why = "null argument", 2;
    // Takes the generator back, so it is freed whatever Close returns. The handle must not be used
    // again, even after an error.
    std::unique_ptr<Generator> g(AsGenerator(handle));
    int code = g->Close();
    if (code) why = g->error();
    return code;
  });
}

int VornReset(VornHandle* handle, const void* job_info, const VornInitBlock* init) {
  return RunEntry("VornReset", "", [&](std::string& why) {
    if (!handle || !*handle || !job_info || !init) return why = "null argument", 2;
    // The same generator goes on under the same handle, and a failed reset leaves it for VornClose
    // to free.
    Generator* g = AsGenerator(*handle);
    int code = g->Reset(cmdgen::ReadJobInfo(job_info), *init);
    if (code) why = g->error();
    return code;
  });
}

}  // extern "C"

// Callers that bind by number depend on these ordinals. They do not follow the order of the
// functions above, and 13 has no entry.
PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(10, VornOpen), PLATFORM_EXPORT(11, VornStartPage), PLATFORM_EXPORT(12, VornBand),
                      PLATFORM_EXPORT(14, VornClose), PLATFORM_EXPORT(15, VornReset),
                      PLATFORM_EXPORT(16, VornEndPage));
