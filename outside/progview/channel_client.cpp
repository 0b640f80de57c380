/*
 * Reads and commands the jobs of one progress channel through a library whose procedures are
 * looked up by ordinal at each call. Load has to succeed first, then OpenReader; the job handles
 * from Jobs or FindJob then go back to the other calls along with the reader held here. A
 * procedure that cannot be bound makes its call report failure, give nothing or do nothing.
 */
#include "channel_client.h"

#include "common/progchan/progchan.h"
#include "platform/modules.h"

namespace progview {
namespace {

using OpenReaderEntry = DWORD (*)(LPCSTR, LPCSTR, DWORD, LPCSTR);
using ReaderEntry = BOOL (*)(DWORD);
using NextJobEntry = DWORD (*)(DWORD);
using JobEntry = BOOL (*)(DWORD, DWORD);
using SetItemEntry = BOOL (*)(DWORD, DWORD, DWORD, LPCVOID);
using GetItemEntry = BOOL (*)(DWORD, DWORD, DWORD, LPVOID, DWORD, LPDWORD);
using SignalsEntry = BOOL (*)(DWORD, DWORD, DWORD, LPDWORD);

// Null for a library that is not loaded, so callers test the entry and not module_.
// MAKEINTRESOURCEA puts the ordinal where a name would go, and GetProcAddress takes it as a
// number.
template <class Function>
Function Bound(HMODULE module, WORD ordinal) {
  return module != nullptr ? platform::EntryAs<Function>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))) : nullptr;
}

}  // namespace

// The reader goes first: closing it calls into the library, which must still be loaded.
ChannelClient::~ChannelClient() {
  CloseReader();
  if (module_ != nullptr) FreeLibrary(module_);
}

bool ChannelClient::Load() {
  module_ = LoadLibraryA("progchan.dll");
  return module_ != nullptr;
}

bool ChannelClient::OpenReader(const std::string& printer, const std::string& port) {
  auto open = Bound<OpenReaderEntry>(module_, kOrdinalPgOpenReader);
  if (open == nullptr) return false;
  reader_ = open(printer.c_str(), port.c_str(), 1, nullptr);
  return reader_ != 0;
}

// 0 means no open reader; resetting it makes a second call, such as the destructor's, do nothing.
void ChannelClient::CloseReader() {
  if (reader_ == 0) return;
  if (auto close = Bound<ReaderEntry>(module_, kOrdinalPgCloseReader)) close(reader_);
  reader_ = 0;
}

std::vector<DWORD> ChannelClient::Jobs() {
  std::vector<DWORD> jobs;
  auto has_jobs = Bound<ReaderEntry>(module_, kOrdinalPgHasJobs);
  auto next_job = Bound<NextJobEntry>(module_, kOrdinalPgNextJob);
  if (has_jobs == nullptr || next_job == nullptr) return jobs;
  while (has_jobs(reader_)) {
    DWORD job = next_job(reader_);
    // A handle of 0 ends the list even if has_jobs still says yes, so the loop cannot spin on it.
    if (job == 0) break;
    jobs.push_back(job);
  }
  return jobs;
}

DWORD ChannelClient::FindJob(DWORD spool_job_id) {
  auto get = Bound<GetItemEntry>(module_, kOrdinalPgGetItem);
  if (get == nullptr) return 0;
  for (DWORD job : Jobs()) {
    DWORD id = 0, size = 0;
    // An id item that is absent or not exactly four bytes is passed over; the first match wins.
    if (get(reader_, job, PROGITEM_JOBID, &id, sizeof id, &size) && size == sizeof id && id == spool_job_id) return job;
  }
  return 0;
}

bool ChannelClient::JobAlive(DWORD job) {
  auto alive = Bound<JobEntry>(module_, kOrdinalPgJobAlive);
  return alive != nullptr && alive(reader_, job);
}

bool ChannelClient::BeginJob(DWORD job) {
  auto begin = Bound<JobEntry>(module_, kOrdinalPgBeginJob);
  return begin != nullptr && begin(reader_, job);
}

void ChannelClient::EndJob(DWORD job) {
  if (auto end = Bound<JobEntry>(module_, kOrdinalPgEndJob)) end(reader_, job);
}

std::optional<ItemValue> ChannelClient::Item(DWORD job, DWORD item) {
  auto get = Bound<GetItemEntry>(module_, kOrdinalPgGetItem);
  if (get == nullptr) return std::nullopt;
  DWORD size = 0;
  // Without a buffer the call only tells the size; the second call fetches the bytes.
  if (!get(reader_, job, item, nullptr, 0, &size)) return std::nullopt;
  ItemValue value;
  value.bytes.resize(size);
  if (size != 0 && !get(reader_, job, item, value.bytes.data(), size, &size)) return std::nullopt;
  // The item may change between the two calls. If 8 bytes were announced and 4 delivered, 4 are
  // kept; a larger size never grows the value past what was fetched.
  value.bytes.resize(std::min<std::size_t>(size, value.bytes.size()));
  if (auto signals = Bound<SignalsEntry>(module_, kOrdinalPgGetItemSignals)) signals(reader_, job, item, &value.signals);
  return value;
}

bool ChannelClient::SetCommand(DWORD job, DWORD command) {
  auto set = Bound<SetItemEntry>(module_, kOrdinalPgSetItem);
  return set != nullptr && set(reader_, job, PROGITEM_COMMAND, &command);
}

}  // namespace progview
