// Debian's snmpd as a child of this process: started with its arguments and
// extra environment, asked to end with SIGTERM, reaped. It never outlives
// the thread that started it, however that ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace snmpagent {

class SnmpdProcess {
 public:
  SnmpdProcess() = default;
  // Ends the daemon when it still runs.
  ~SnmpdProcess();
  SnmpdProcess(const SnmpdProcess&) = delete;
  SnmpdProcess& operator=(const SnmpdProcess&) = delete;

  // Starts /usr/sbin/snmpd (or snmpd of the PATH) with the arguments, in this
  // process's environment plus the given variables. The kernel sends it
  // SIGTERM when the calling thread ends, so call it from the thread that
  // lives as long as the daemon should. False with error set when it cannot
  // be started.
  bool Start(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& environment,
             std::string& error);
  // True while the daemon runs (a daemon that ended is reaped here).
  bool Running();
  // SIGTERM, and SIGKILL when it has not ended within 5 s; then reaped.
  void Stop();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
};

}  // namespace snmpagent
