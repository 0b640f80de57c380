// Entries of the port-library stand-in. Each call is logged with its
// arguments and result; a script may delay an entry, force its result, set
// the last error it leaves or hide it from the export table; a call that starts while another thread is inside
// the library is logged as an overlap, so callers' serialisation can be tested.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "klapi.h"
#include "platform/exports.h"
#include "platform/last_error.h"
#include "simulated_printers.h"

namespace {

using klapi::SimulatedPrinters;

// Number of calls now between the increment and the decrement in run_entry, across all threads; a
// call that finds it above zero is an overlap.
std::atomic<int> g_calls_inside{0};

std::string quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }
std::string size_text(const DWORD* size) { return size ? std::to_string(*size) : "null"; }
std::string pointer_text(const void* p) { return p ? "buffer" : "null"; }

// Runs one entry: overlap check, scripted delay and forced result, then the
// body, then one log line "NAME(args) -> result [after]".
template <class Body, class After>
int run_entry(const char* name, const std::string& args, Body body, After after) {
  auto& printers = SimulatedPrinters::Instance();
  // fetch_add returns the count before this call joined. When two calls overlap, the earlier one
  // reads 0 and the later one reads 1, so only the later one's log line gets OVERLAP.
  bool overlapped = g_calls_inside.fetch_add(1) > 0;
  SimulatedPrinters::EntryScript entry_script;
  // This copy is taken once: the delay, forced result and last error used below all come from it,
  // even if the file changes during the wait.
  auto script = entry_script.Read();
  if (auto delay = script.delays_ms.find(name); delay != script.delays_ms.end() && delay->second > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay->second));
    // Drops the mark that the script is already read, so the body reads it again and sees a change
    // made during the sleep, such as a printer becoming unreachable.
    entry_script.Waited();
  }
  int result;
  auto forced = script.forced_results.find(name);
  // A forced result skips the body altogether: no channel or count changes, no sequence turn is
  // used up, and the caller's size and buffer stay as they were.
  if (forced != script.forced_results.end()) {
    result = forced->second;
  } else {
    result = body();
    // The body has already run, so its effects stand whatever number replaces its result. With
    // "sequence KLInitialize = 1 -4" the first two calls return 1 and -4, and later ones return
    // the body's own result.
    if (auto scripted = printers.NextSequenceResult(name)) result = *scripted;
  }
  g_calls_inside.fetch_sub(1);
  std::string line = std::string(name) + "(" + args + ") -> " + std::to_string(result);
  // Evaluated after the body, so it reports the size the body stored, while args was built before
  // the call and holds the size passed in.
  std::string extra = after();
  if (!extra.empty()) line += " " + extra;
  if (overlapped) line += " OVERLAP";
  printers.Log(line);
  // Set after the log write, so the file work there comes before the scripted code. It applies to
  // forced results too; without an "error" line for this entry, nothing is set here.
  if (auto error = script.last_errors.find(name); error != script.last_errors.end()) SetLastError(error->second);
  return result;
}

std::string nothing() { return {}; }

}  // namespace

extern "C" {

int KLInitialize() {
  return run_entry("KLInitialize", "", [] { return SimulatedPrinters::Instance().Initialize(); }, nothing);
}

int KLRelease() {
  return run_entry("KLRelease", "", [] { return SimulatedPrinters::Instance().Release(); }, nothing);
}

// Asking with a null buffer and size 0 for the 35-character ID "MFG:DEMO;MDL:Demo
// 1000;CLS:PRINTER;" logs 0 as the argument, then "-> -4 size=36", as the terminating NUL is
// counted.
int KLGetDeviceID(int name_kind, const char* name, char* buffer, DWORD* size) {
  return run_entry(
      "KLGetDeviceID", std::to_string(name_kind) + ", " + quoted(name) + ", " + pointer_text(buffer) + ", " + size_text(size),
      [&] { return SimulatedPrinters::Instance().GetDeviceId(name_kind, name, buffer, size); },
      [&] { return "size=" + size_text(size); });
}

// On success the result counts channels but the size counts bytes: two channels give "-> 2
// size=16".
int KLGetAvailableChannel(int name_kind, const char* name, void* buffer, DWORD* size) {
  return run_entry(
      "KLGetAvailableChannel",
      std::to_string(name_kind) + ", " + quoted(name) + ", " + pointer_text(buffer) + ", " + size_text(size),
      [&] { return SimulatedPrinters::Instance().GetAvailableChannels(name_kind, name, buffer, size); },
      [&] { return "size=" + size_text(size); });
}

int KLOpenChannel(int name_kind, const char* name, int channel_type) {
  char type_text[16];
  // Hexadecimal matches how the script writes types, so 0x10010003 reads the same in both. The
  // longest text, "0xffffffff", fits the array with its NUL.
  std::snprintf(type_text, sizeof type_text, "%#x", static_cast<unsigned>(channel_type));
  return run_entry(
      "KLOpenChannel", std::to_string(name_kind) + ", " + quoted(name) + ", " + type_text,
      [&] { return SimulatedPrinters::Instance().OpenChannel(name_kind, name, channel_type); }, nothing);
}

int KLCloseChannel(int channel) {
  return run_entry("KLCloseChannel", std::to_string(channel),
                   [&] { return SimulatedPrinters::Instance().CloseChannel(channel); }, nothing);
}

int KLSetOption(int channel, int option, void* value) {
  return run_entry("KLSetOption", std::to_string(channel) + ", " + std::to_string(option) + ", " + pointer_text(value),
                   [&] { return SimulatedPrinters::Instance().SetOption(channel, option, value); }, nothing);
}

int KLGetOption(int channel, int option, void* value) {
  return run_entry("KLGetOption", std::to_string(channel) + ", " + std::to_string(option) + ", " + pointer_text(value),
                   [&] { return SimulatedPrinters::Instance().GetOption(channel, option, value); }, nothing);
}

int KLReceiveCancel(int channel) {
  return run_entry("KLReceiveCancel", std::to_string(channel),
                   [&] { return SimulatedPrinters::Instance().ReceiveCancel(channel); }, nothing);
}

int KLGetStatus(int channel, char* buffer, DWORD* size) {
  return run_entry(
      "KLGetStatus", std::to_string(channel) + ", " + pointer_text(buffer) + ", " + size_text(size),
      [&] { return SimulatedPrinters::Instance().GetStatus(channel, buffer, size); },
      [&] { return "size=" + size_text(size); });
}

// The reserved argument is only logged; the simulation never receives it.
int KLReceive(int channel, void* buffer, DWORD* size, int reserved) {
  return run_entry(
      "KLReceive", std::to_string(channel) + ", " + pointer_text(buffer) + ", " + size_text(size) + ", " + std::to_string(reserved),
      [&] { return SimulatedPrinters::Instance().Receive(channel, buffer, size); },
      [&] { return "size=" + size_text(size); });
}

int KLSend(int channel, const void* buffer, DWORD* size, int reserved) {
  return run_entry(
      "KLSend", std::to_string(channel) + ", " + pointer_text(buffer) + ", " + size_text(size) + ", " + std::to_string(reserved),
      [&] { return SimulatedPrinters::Instance().Send(channel, buffer, size); }, nothing);
}

}  // extern "C"

// The export table is filled when the library is loaded, leaving out the
// entries that the script hides, so that a caller's GetProcAddress misses them.
namespace {

const platform::ExportEntry kAllEntries[] = {
    PLATFORM_EXPORT(1, KLInitialize),    PLATFORM_EXPORT(2, KLRelease),       PLATFORM_EXPORT(3, KLGetDeviceID),
    PLATFORM_EXPORT(4, KLGetAvailableChannel), PLATFORM_EXPORT(5, KLOpenChannel), PLATFORM_EXPORT(6, KLCloseChannel),
    PLATFORM_EXPORT(7, KLSetOption),     PLATFORM_EXPORT(8, KLReceiveCancel), PLATFORM_EXPORT(9, KLGetStatus),
    PLATFORM_EXPORT(10, KLReceive),      PLATFORM_EXPORT(11, KLSend),         PLATFORM_EXPORT(12, KLGetOption),
};
constexpr std::size_t kEntryCount = sizeof kAllEntries / sizeof kAllEntries[0];
// The export table points at this array, so it must have static storage; only the first
// visible_entries() elements are filled.
platform::ExportEntry g_visible_entries[kEntryCount];

// Runs once, while the table below is initialised, so a later change to "hide" has no effect until
// the library is loaded again. With a missing or malformed script no entry is hidden.
std::size_t visible_entries() {
  auto script = SimulatedPrinters::Instance().Script();
  std::size_t count = 0;
  for (const auto& entry : kAllEntries) {
    bool hidden = false;
    // Names are compared exactly, including case; a name that matches no entry hides nothing.
    for (const auto& name : script.hidden_entries) hidden = hidden || name == entry.name;
    if (!hidden) g_visible_entries[count++] = entry;
  }
  return count;
}

}  // namespace

// Protected visibility exports the symbol but binds the library's own references to this
// definition, even if another module defines the same name.
extern "C" __attribute__((visibility("protected"))) const platform::ExportTable InkhostExportTable = {
    platform::kExportTableVersion, g_visible_entries, visible_entries()};
