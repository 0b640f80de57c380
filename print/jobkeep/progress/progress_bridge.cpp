/*
 * Binds one print job to the progress library and keeps four things in step: the loaded library,
 * the channel, the job on it and the parameter file. LoadChannelLibrary must succeed before
 * OpenChannel does anything, and the item calls work only once a job is open. A step that fails
 * leaves its field at 0 or empty, and Close reads those fields to undo just what was done.
 */
#include "progress/progress_bridge.h"

#include "platform/file_system.h"
#include "progress/progress_program.h"

namespace jobkeep {
namespace {

using PgCreateEntry = DWORD (*)(LPCSTR, LPCSTR, DWORD, DWORD);
using PgDestroyEntry = BOOL (*)(DWORD);
using PgOpenEntry = DWORD (*)(DWORD, DWORD, const DWORD*);
using PgCloseEntry = BOOL (*)(DWORD, DWORD);
using PgSetItemEntry = BOOL (*)(DWORD, DWORD, DWORD, LPCVOID);
using PgSignalItemEntry = BOOL (*)(DWORD, DWORD, DWORD, DWORD);
using PgGetItemEntry = BOOL (*)(DWORD, DWORD, DWORD, LPVOID, DWORD, LPDWORD);

// Positions in the list given to Load.
enum ChannelEntry : std::size_t {
  // The values index the pairs in LoadChannelLibrary, so both lists must keep one order:
  // kPgSetItem is 6 and finds the seventh pair, {200, true}. The two entries not called here still
  // hold their places.
  kPgCreate,
  kPgDestroy,
  kPgOpen,
  kPgClose,
  kPgNextJob,
  kPgJobAlive,
  kPgSetItem,
  kPgSignalItem,
  kPgGetItem,
};

}  // namespace

CProgressBridge::CProgressBridge(std::string printer_name, std::string output_name, DWORD spooler_job_id)
    : printer_name_(std::move(printer_name)), output_name_(std::move(output_name)), spooler_job_id_(spooler_job_id) {}

bool CProgressBridge::LoadChannelLibrary() {
  return library_.Load("progchan.dll", {{1, true},
                                        {2, true},
                                        {100, true},
                                        {101, true},
                                        {102, false},
                                        {103, false},
                                        {200, true},
                                        {201, true},
                                        {202, true}});
}

void CProgressBridge::OpenChannel() {
  if (!library_.loaded()) return;
  channel_ = library_.Entry<PgCreateEntry>(kPgCreate)(printer_name_.c_str(), output_name_.c_str(), 1, 0);
  if (channel_ == 0) return;
  job_ = library_.Entry<PgOpenEntry>(kPgOpen)(channel_, 1, &spooler_job_id_);
  if (job_ == 0) return;
  // Written only once the job is open, so no progress program is started for a job that was not
  // announced.
  parameter_file_ = WriteProgressParameterFile(printer_name_, output_name_, spooler_job_id_);
  if (parameter_file_.empty()) return;
  // A program that did not start has had its file deleted already.
  if (!StartProgressProgram(FindProgressProgram(printer_name_), parameter_file_)) parameter_file_.clear();
}

void CProgressBridge::Close() {
  if (library_.loaded()) {
    // The job closes before its channel, and both before Unload, since the calls go through the
    // library's entries.
    if (job_ != 0) library_.Entry<PgCloseEntry>(kPgClose)(channel_, job_);
    if (channel_ != 0) library_.Entry<PgDestroyEntry>(kPgDestroy)(channel_);
  }
  // Zeroed so that a second Close, such as the destructor's after an explicit one, does not close
  // the same job or channel again.
  job_ = 0;
  channel_ = 0;
  library_.Unload();
  if (!parameter_file_.empty()) DeleteFileA(parameter_file_.c_str());
  parameter_file_.clear();
}

BOOL CProgressBridge::SetItem(DWORD item, const void* data) {
  // A job other than 0 also means a loaded library and an open channel, so this one test is
  // enough.
  if (job_ == 0) return FALSE;
  return library_.Entry<PgSetItemEntry>(kPgSetItem)(channel_, job_, item, data);
}

BOOL CProgressBridge::SignalItem(DWORD item, DWORD value) {
  if (job_ == 0) return FALSE;
  return library_.Entry<PgSignalItemEntry>(kPgSignalItem)(channel_, job_, item, value);
}

BOOL CProgressBridge::GetItem(DWORD item, void* buffer, DWORD size, DWORD* size_out) {
  if (job_ == 0) return FALSE;
  return library_.Entry<PgGetItemEntry>(kPgGetItem)(channel_, job_, item, buffer, size, size_out);
}

}  // namespace jobkeep
