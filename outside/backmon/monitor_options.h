// The command line of the background monitor stand-in:
//   backmon PRINTER PORT MODEL --statwin PATH [--interval MS] [--report-failure] [--comstatus 3]
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace backmon {

struct MonitorOptions {
  std::string printer, port, model;
  std::string statwin;       // the status-window library's path
  unsigned interval_ms = 1000;
  bool report_failure = false;
  bool another_model = false;  // --comstatus 3: tell the window the printer is another model
};

// The options, or nullopt with a message in words.
std::optional<MonitorOptions> ParseMonitorOptions(const std::vector<std::string>& args, std::string& error);

// "Q_IVGS_" + the printer name (the port name when it is empty), "\" turned into "/".
std::string MarkerName(const std::string& printer, const std::string& port);

}  // namespace backmon
