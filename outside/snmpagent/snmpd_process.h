// Debian's snmpd as a child of this process: started with its arguments and
// extra environment, asked to end with SIGTERM, reaped.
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
  // process's environment plus the given variables. False with error set
  // when it cannot be started.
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
