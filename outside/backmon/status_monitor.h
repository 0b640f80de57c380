// What the background monitor does on each tick: while no status channel is
// open, lists the printer's channels through KLAPI, lets statwin choose one
// (`PrSelectChan`) and opens it; then asks statwin's `PrGetStatusB`, which
// stores the reply in the printer's settings key for the status window. With
// --comstatus 3 it only writes ComStatus 3 (another model). Each step is one
// line of state/backmon.log.
#pragma once

#include <string>

#include "common/portlibrary/kl_api_loader.h"
#include "monitor_options.h"

namespace backmon {

class StatusMonitor {
 public:
  explicit StatusMonitor(const MonitorOptions& options);
  ~StatusMonitor();
  StatusMonitor(const StatusMonitor&) = delete;
  StatusMonitor& operator=(const StatusMonitor&) = delete;

  // False with a message when statwin cannot be loaded or lacks an entry.
  bool Load(std::string& error);
  void Tick();

 private:
  using SelectChannel = int (*)(void*, const KLChanneInfo_*, int, int*, int*, int*);
  using GetStatusB = int (*)(void*, int, int, int*, int*, int*, int*, const char*, const char*, int, const char*,
                             int*);

  bool OpenChannel();

  MonitorOptions options_;
  int name_kind_ = 1;
  std::string name_;
  HMODULE statwin_ = nullptr;
  SelectChannel select_ = nullptr;
  GetStatusB get_status_ = nullptr;
  CKLApiLoader klapi_;
  int channel_type_ = 0;
  int channel_ = 0;
};

// Appends a line to state/backmon.log.
void MonitorLog(const std::string& line);

}  // namespace backmon
