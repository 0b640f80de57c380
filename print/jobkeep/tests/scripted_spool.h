// A scripted spool transport for the reader and writer tests: page data kept
// in memory and grown by the test, a printer that logs every send and job
// command, writes that go short or fail on request, and a printed count the
// test scripts.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/spool_io.h"
#include "platform/errors.h"
#include "platform/last_error.h"

namespace jobkeep::testing {

struct SpoolScript {
  std::mutex mutex;
  // Printer side.
  bool open_fails = false;
  DWORD job_id = 7;  // 0: starting the document fails
  std::vector<DWORD> sends;
  std::string sent;
  std::vector<DWORD> doc_modes;
  std::vector<DWORD> set_job_commands;
  DWORD job_status = 0;  // the level-2 job information's status word
  int end_docs = 0;
  int closes = 0;
  std::atomic<int> get_job_calls{0};
  int failing_write = -1;  // index of the write call that fails
  DWORD write_error = ERROR_ACCESS_DENIED;
  DWORD short_write = 0;  // when not 0, at most this many bytes per write
  int write_calls = 0;
  // Called after each send with the bytes sent (under the script's lock).
  std::function<void(const std::string& bytes)> on_send;
  // The printed count the level-2 job information gives; by default what was sent.
  std::function<DWORD(int read_index)> printed;
  std::vector<std::string> ports;
  int enum_calls = 0;
  // Page-data side: data by name; a name that is absent does not exist yet.
  std::map<std::string, std::string> page_data;
  // Pipe documents: one that was read to its end and closed is gone, as the
  // pipe's is, so the next rendering under its name starts a new document
  // instead of following the old one. Page files stay until deleted.
  bool pipe_documents = false;
  DWORD read_limit = 0;  // when not 0, at most this many bytes per read
  DWORD largest_read = 0;
  int data_calls = 0;

  void Append(const std::string& name, const std::string& bytes) {
    std::lock_guard<std::mutex> hold(mutex);
    page_data[name] += bytes;
  }
};

// How deep the calling thread is in scripted transport calls: lets a test see
// where a thread stops.
inline thread_local int transport_call_depth = 0;

// One scripted transport call: the script's lock, counted as a transport call.
class ScriptCall {
 public:
  explicit ScriptCall(SpoolScript& script) : hold_(script.mutex) { ++transport_call_depth; }
  ~ScriptCall() { --transport_call_depth; }
  ScriptCall(const ScriptCall&) = delete;
  ScriptCall& operator=(const ScriptCall&) = delete;

 private:
  std::lock_guard<std::mutex> hold_;
};

class ScriptedSpool final : public CSpoolIoModule {
 public:
  explicit ScriptedSpool(std::shared_ptr<SpoolScript> script) : CSpoolIoModule(NoLibrary{}), script_(std::move(script)) {}

  BOOL SplOpenPrinter(LPSTR, HANDLE* handle, PRINTER_DEFAULTSA*, SplOpenOptions*) override {
    ScriptCall hold(*script_);
    if (script_->open_fails) return Fail(ERROR_INVALID_PRINTER_NAME);
    *handle = reinterpret_cast<HANDLE>(0x5000);
    return TRUE;
  }
  BOOL SplClosePrinter(HANDLE) override {
    ScriptCall hold(*script_);
    ++script_->closes;
    return TRUE;
  }
  DWORD SplStartDocPrinter(HANDLE, DWORD level, LPBYTE info) override {
    ScriptCall hold(*script_);
    if (level == 2) script_->doc_modes.push_back(reinterpret_cast<DOC_INFO_2A*>(info)->dwMode);
    return script_->job_id;
  }
  BOOL SplEndDocPrinter(HANDLE) override {
    ScriptCall hold(*script_);
    ++script_->end_docs;
    return TRUE;
  }
  BOOL SplWritePrinter(HANDLE, LPVOID data, DWORD length, LPDWORD written) override {
    ScriptCall hold(*script_);
    if (script_->write_calls++ == script_->failing_write) return Fail(script_->write_error);
    DWORD taken = script_->short_write != 0 && length > script_->short_write ? script_->short_write : length;
    script_->sends.push_back(taken);
    script_->sent.append(static_cast<const char*>(data), taken);
    *written = taken;
    if (script_->on_send) script_->on_send(std::string(static_cast<const char*>(data), taken));
    return TRUE;
  }
  BOOL SplSetJob(HANDLE, DWORD, DWORD, LPBYTE, DWORD command) override {
    ScriptCall hold(*script_);
    script_->set_job_commands.push_back(command);
    return TRUE;
  }
  BOOL SplGetJob(HANDLE, DWORD, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override {
    ScriptCall hold(*script_);
    if (level != 2) return Fail(ERROR_INVALID_LEVEL);
    *needed = sizeof(JOB_INFO_2A);
    if (buffer == nullptr || size < sizeof(JOB_INFO_2A)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    JOB_INFO_2A info = {};
    const int index = script_->get_job_calls++;
    info.Status = script_->job_status;
    info.PagesPrinted = script_->printed ? script_->printed(index) : static_cast<DWORD>(script_->sent.size());
    std::memcpy(buffer, &info, sizeof info);
    return TRUE;
  }
  BOOL SplGetPrinter(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD) override { return Fail(ERROR_INVALID_LEVEL); }
  BOOL SplEnumPorts(LPSTR, DWORD, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) override {
    ScriptCall hold(*script_);
    ++script_->enum_calls;
    DWORD total = static_cast<DWORD>(script_->ports.size() * sizeof(PORT_INFO_1A));
    for (const auto& port : script_->ports) total += static_cast<DWORD>(port.size() + 1);
    *needed = total;
    *returned = 0;
    if (buffer == nullptr || size < total) return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* records = reinterpret_cast<PORT_INFO_1A*>(buffer);
    char* text = reinterpret_cast<char*>(buffer) + script_->ports.size() * sizeof(PORT_INFO_1A);
    for (const auto& port : script_->ports) {
      std::memcpy(text, port.c_str(), port.size() + 1);
      records[(*returned)++].pName = text;
      text += port.size() + 1;
    }
    return TRUE;
  }
  BOOL SplOpenPrintingData(LPCSTR name, HANDLE* handle) override {
    ScriptCall hold(*script_);
    ++script_->data_calls;
    if (!script_->page_data.count(name)) return Fail(ERROR_FILE_NOT_FOUND);
    readers_.push_back({name, 0});
    *handle = reinterpret_cast<HANDLE>(readers_.size());
    return TRUE;
  }
  BOOL SplClosePrintingData(HANDLE handle) override {
    ScriptCall hold(*script_);
    ++script_->data_calls;
    const Reader& reader = reader_of(handle);
    const auto document = script_->page_data.find(reader.name);
    if (script_->pipe_documents && document != script_->page_data.end() &&
        reader.position == document->second.size()) {
      script_->page_data.erase(document);
    }
    return TRUE;
  }
  BOOL SplReadPrintingData(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read) override {
    ScriptCall hold(*script_);
    ++script_->data_calls;
    script_->largest_read = std::max(script_->largest_read, size);
    Reader& reader = reader_of(handle);
    const std::string& data = script_->page_data[reader.name];
    DWORD count = std::min<DWORD>(size, static_cast<DWORD>(data.size() - reader.position));
    if (script_->read_limit != 0) count = std::min(count, script_->read_limit);
    std::memcpy(buffer, data.data() + reader.position, count);
    reader.position += count;
    *read = count;
    return TRUE;
  }
  BOOL SplSkipPrintingData(HANDLE handle, DWORD count, LPDWORD skipped) override {
    ScriptCall hold(*script_);
    ++script_->data_calls;
    Reader& reader = reader_of(handle);
    const std::string& data = script_->page_data[reader.name];
    *skipped = std::min<DWORD>(count, static_cast<DWORD>(data.size() - reader.position));
    reader.position += *skipped;
    return TRUE;
  }
  DWORD SplGetSizePrintingData(HANDLE handle) override {
    ScriptCall hold(*script_);
    ++script_->data_calls;
    Reader& reader = reader_of(handle);
    return static_cast<DWORD>(script_->page_data[reader.name].size() - reader.position);
  }

 private:
  struct Reader {
    std::string name;
    std::size_t position;
  };
  static BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
  }
  Reader& reader_of(HANDLE handle) { return readers_.at(reinterpret_cast<std::size_t>(handle) - 1); }

  std::shared_ptr<SpoolScript> script_;
  std::vector<Reader> readers_;
};

inline SpoolIoSource ScriptedSource(std::shared_ptr<SpoolScript> script) {
  return [script] { return std::unique_ptr<CSpoolIoModule>(new ScriptedSpool(script)); };
}

// Page-data records as the printer-command generator writes them.
inline std::string ControlRecord(WORD section) {
  return std::string{'\0', '\0', static_cast<char>(section & 0xFF), static_cast<char>(section >> 8)};
}
inline std::string DataRecord(const std::string& payload, bool last = true) {
  const WORD header = static_cast<WORD>(payload.size() | (last ? 0x8000 : 0));
  return std::string{static_cast<char>(header & 0xFF), static_cast<char>(header >> 8)} + payload;
}

}  // namespace jobkeep::testing
