// CProgressBridge: one job's binding of the progress-channel library
// "progchan.dll". Opening creates the channel for the printer and output,
// announces the job with its spooler job id, writes the parameter file and
// starts the progress program; closing undoes each step.
#pragma once

#include <string>

#include "bindings/ordinal_library.h"
#include "common/progchan/progchan.h"
#include "platform/win_types.h"

namespace jobkeep {

constexpr DWORD kProgressStatePrinting = 0x01;
constexpr DWORD kProgressStatePaused = 0x11;

class CProgressBridge {
 public:
  CProgressBridge(std::string printer_name, std::string output_name, DWORD spooler_job_id);
  ~CProgressBridge() { Close(); }
  CProgressBridge(const CProgressBridge&) = delete;
  CProgressBridge& operator=(const CProgressBridge&) = delete;

  // Loads "progchan.dll" and binds its nine entries; false when it is missing.
  bool LoadChannelLibrary();
  // Creates the channel, opens the job, then writes the parameter file and
  // starts the progress program. Nothing of the two last happens when the
  // channel or the job gives 0.
  void OpenChannel();
  void Close();

  bool library_loaded() const { return library_.loaded(); }
  DWORD channel() const { return channel_; }
  DWORD job() const { return job_; }
  const std::string& parameter_file() const { return parameter_file_; }

  // Each does nothing and gives 0 while the job is 0.
  BOOL SetItem(DWORD item, const void* data);
  BOOL SignalItem(DWORD item, DWORD value);
  BOOL GetItem(DWORD item, void* buffer, DWORD size, DWORD* size_out);

 private:
  std::string printer_name_;
  std::string output_name_;
  DWORD spooler_job_id_;
  OrdinalLibrary library_;
  DWORD channel_ = 0;
  DWORD job_ = 0;
  std::string parameter_file_;
};

}  // namespace jobkeep
