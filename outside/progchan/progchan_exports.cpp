// Entries of the progress-channel stand-in. Each runs under the store's lock;
// each call that may change the store leaves one line "NAME(args) -> result"
// in state/progchan-calls.log. Reads that change nothing (a reader polls them
// all the time) are not logged, except a command taken by the channel.
#include <cstdio>
#include <string>

#include "common/progchan/progchan.h"
#include "platform/errors.h"
#include "platform/exports.h"
#include "platform/last_error.h"
#include "shared_store.h"

namespace {

using progchan::ChannelStore;
using progchan::SharedStore;
using progchan::StoreCall;

// Zero prints as a plain "0", because %#x puts a prefix on nonzero values only; 17 becomes "0x11".
// The longest text, "0xffffffff", takes 11 bytes with its terminator.
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%#x", value);
  return text;
}

// A null pointer logs as a bare null, which keeps it apart from an empty string, logged as two
// quotes. Building a std::string from a null pointer would be undefined.
std::string Quoted(const char* text) { return text != nullptr ? "\"" + std::string(text) + "\"" : "null"; }

// kCommandTaken logs a call just when its result is nonzero, so a poll that finds no command
// leaves no line.
enum class Logged { kAlways, kNever, kCommandTaken };

// Runs `body` under the lock and logs the call; 0 with the store's error when
// the store cannot be opened.
template <class Body>
DWORD RunEntry(const char* name, const std::string& args, Body body, Logged logged = Logged::kAlways) {
  SharedStore* shared = SharedStore::Acquire();
  if (shared == nullptr) return 0;
  // Held until after the line is written, so lines from several processes stand in the order in
  // which their calls ran.
  StoreCall call(*shared);
  DWORD result = body(shared->store());
  // Logging creates folders and opens files, which may change the last error; the body's own code
  // is saved here and put back for the caller.
  DWORD error = GetLastError();
  if (logged == Logged::kAlways || (logged == Logged::kCommandTaken && result != 0))
    shared->Log(std::string(name) + "(" + args + ") -> " + Hex(result));
  SetLastError(error);
  return result;
}

}  // namespace

extern "C" {

// kind and reserved go to the log but not to the store: printer and port alone choose the channel.
DWORD PgCreate(LPCSTR printer, LPCSTR port, DWORD kind, DWORD reserved) {
  return RunEntry("PgCreate", Quoted(printer) + ", " + Quoted(port) + ", " + std::to_string(kind) + ", " + Hex(reserved),
                  [&](ChannelStore& store) { return store.Create(printer, port); });
}

BOOL PgDestroy(DWORD channel) {
  return RunEntry("PgDestroy", Hex(channel), [&](ChannelStore& store) { return store.Destroy(channel); });
}

DWORD PgOpen(DWORD channel, DWORD kind, const DWORD* spool_job_id) {
  std::string id = spool_job_id != nullptr ? std::to_string(*spool_job_id) : "null";
  return RunEntry("PgOpen", Hex(channel) + ", " + std::to_string(kind) + ", " + id, [&](ChannelStore& store) -> DWORD {
    // Checked inside the body, not before RunEntry, so that a refused call is logged too, with
    // null as its id, and its error code outlives the logging.
    if (spool_job_id == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return store.Open(channel, *spool_job_id);
  });
}

BOOL PgClose(DWORD channel, DWORD job) {
  return RunEntry("PgClose", Hex(channel) + ", " + Hex(job), [&](ChannelStore& store) { return store.Close(channel, job); });
}

// The line names the item but not the data written to it.
BOOL PgSetItem(DWORD handle, DWORD job, DWORD item, LPCVOID data) {
  return RunEntry("PgSetItem", Hex(handle) + ", " + Hex(job) + ", " + std::to_string(item),
                  [&](ChannelStore& store) { return store.SetItem(handle, job, item, data); });
}

BOOL PgSignalItem(DWORD channel, DWORD job, DWORD item, DWORD value) {
  return RunEntry("PgSignalItem", Hex(channel) + ", " + Hex(job) + ", " + std::to_string(item) + ", " + std::to_string(value),
                  [&](ChannelStore& store) { return store.SignalItem(channel, job, item, value); });
}

// A channel that reads the command also takes it, so that read changes the store and is logged
// when it succeeds. Three things must hold: the command item, a real buffer (a size query takes
// nothing) and a channel handle, which has 1 in its top four bits. 0x10010001 >> 28 is 1 and
// qualifies; 0x30010001 gives 3 and does not.
BOOL PgGetItem(DWORD handle, DWORD job, DWORD item, LPVOID buffer, DWORD size, LPDWORD size_out) {
  return RunEntry("PgGetItem",
                  Hex(handle) + ", " + Hex(job) + ", " + std::to_string(item) + ", " + (buffer ? "buffer" : "null") + ", " +
                      std::to_string(size),
                  [&](ChannelStore& store) { return store.GetItem(handle, job, item, buffer, size, size_out); },
                  item == PROGITEM_COMMAND && buffer != nullptr && (handle >> 28) == 1 ? Logged::kCommandTaken
                                                                                       : Logged::kNever);
}

BOOL PgGetItemSignals(DWORD handle, DWORD job, DWORD item, LPDWORD count) {
  return RunEntry("PgGetItemSignals", Hex(handle) + ", " + Hex(job) + ", " + std::to_string(item),
                  [&](ChannelStore& store) { return store.GetItemSignals(handle, job, item, count); }, Logged::kNever);
}

// kind and data are logged but not used to find the channel; the store sees just printer and port.
DWORD PgOpenReader(LPCSTR printer, LPCSTR port, DWORD kind, LPCSTR data) {
  return RunEntry("PgOpenReader", Quoted(printer) + ", " + Quoted(port) + ", " + std::to_string(kind) + ", " + Quoted(data),
                  [&](ChannelStore& store) { return store.OpenReader(printer, port); });
}

BOOL PgCloseReader(DWORD reader) {
  return RunEntry("PgCloseReader", Hex(reader), [&](ChannelStore& store) { return store.CloseReader(reader); });
}

BOOL PgHasJobs(DWORD reader) {
  return RunEntry("PgHasJobs", Hex(reader), [&](ChannelStore& store) { return store.HasJobs(reader); }, Logged::kNever);
}

// Logged, unlike PgHasJobs, because a job handed out moves the reader past it and so changes the
// store.
DWORD PgNextJob(DWORD reader) {
  return RunEntry("PgNextJob", Hex(reader), [&](ChannelStore& store) { return store.NextJob(reader); });
}

BOOL PgJobAlive(DWORD reader, DWORD job) {
  return RunEntry("PgJobAlive", Hex(reader) + ", " + Hex(job), [&](ChannelStore& store) { return store.JobAlive(reader, job); },
                  Logged::kNever);
}

BOOL PgBeginJob(DWORD reader, DWORD job) {
  return RunEntry("PgBeginJob", Hex(reader) + ", " + Hex(job), [&](ChannelStore& store) { return store.BeginJob(reader, job); });
}

BOOL PgEndJob(DWORD reader, DWORD job) {
  return RunEntry("PgEndJob", Hex(reader) + ", " + Hex(job), [&](ChannelStore& store) { return store.EndJob(reader, job); });
}

}  // extern "C"

// The progress service looks entries up by ordinal, not by name, so these numbers are part of the
// interface: a changed number makes a lookup fail or reach a function with other parameters.
PLATFORM_EXPORT_TABLE(
    PLATFORM_EXPORT(1, PgCreate), PLATFORM_EXPORT(2, PgDestroy), PLATFORM_EXPORT(3, PgOpenReader),
    PLATFORM_EXPORT(4, PgCloseReader), PLATFORM_EXPORT(5, PgHasJobs), PLATFORM_EXPORT(100, PgOpen),
    PLATFORM_EXPORT(101, PgClose), PLATFORM_EXPORT(102, PgNextJob), PLATFORM_EXPORT(103, PgJobAlive),
    PLATFORM_EXPORT(200, PgSetItem), PLATFORM_EXPORT(201, PgSignalItem), PLATFORM_EXPORT(202, PgGetItem),
    PLATFORM_EXPORT(300, PgBeginJob), PLATFORM_EXPORT(301, PgEndJob), PLATFORM_EXPORT(400, PgGetItemSignals));
