/*
 * Turns the argument list into MonitorOptions in one pass and builds the marker's name from them.
 * Options may stand anywhere among the three names, which are gathered in order and assigned only
 * after the loop, when their count is known.
 */
#include "monitor_options.h"

#include <algorithm>

#include "common/toolsupport/arguments.h"

namespace backmon {

std::optional<MonitorOptions> ParseMonitorOptions(const std::vector<std::string>& args, std::string& error) {
  MonitorOptions options;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--statwin") {
      // The comma expression sets the message first and then returns nullopt.
      if (!has_value || args[i + 1].empty()) return error = "--statwin needs the library's path", std::nullopt;
      options.statwin = args[++i];
    } else if (arg == "--interval") {
      if (!has_value) return error = "--interval needs milliseconds", std::nullopt;
      // ++i steps over the value, so the loop does not take it for a name.
      auto value = toolsupport::ParseNumber(args[++i], "interval", {10, 3600000}, error);
      if (!value) return std::nullopt;
      options.interval_ms = static_cast<unsigned>(*value);
    } else if (arg == "--report-failure") {
      options.report_failure = true;
    } else if (arg == "--comstatus") {
      if (!has_value || args[i + 1] != "3") return error = "--comstatus takes only 3 (another model)", std::nullopt;
      ++i;
      options.another_model = true;
    } else if (arg.rfind("--", 0) == 0) {
      return error = "unknown option '" + arg + "'", std::nullopt;
    } else {
      names.push_back(arg);
    }
  }
  if (names.size() != 3) return error = "PRINTER PORT MODEL are needed, in this order", std::nullopt;
  options.printer = names[0];
  options.port = names[1];
  options.model = names[2];
  // An empty argument still counts as a name, so one of printer and port may be given as "", but
  // not both.
  if (options.printer.empty() && options.port.empty()) return error = "a printer or a port name is needed", std::nullopt;
  if (options.statwin.empty()) return error = "--statwin PATH is needed", std::nullopt;
  return options;
}

std::string MarkerName(const std::string& printer, const std::string& port) {
  std::string name = "Q_IVGS_" + (printer.empty() ? port : printer);
  // Windows reads a backslash in an object's name as the end of a namespace prefix such as Local\,
  // so a printer \\srv\lp becomes Q_IVGS_//srv/lp.
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

}  // namespace backmon
