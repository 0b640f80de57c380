// What a program that died leaves behind for its port, cleared by the next
// program for the port once it holds the port: its jobs on the progress
// channel (which keep status windows showing a job that no longer prints and
// keep the progress program following it) and its progress parameter files.
#pragma once

#include <string>
#include <vector>

namespace jobkeep {

// The printer and output a progress parameter file names; false when the text
// is not such a file.
struct ProgressParameters {
  std::string printer;
  std::string output;
};
bool ParseProgressParameters(const std::string& text, ProgressParameters* parameters);

// Deletes the temporary folder's "QN*.TMP" parameter files that name the port
// ("LPT1" matches "LPT1" and "LPT1:") and destroys the progress channels they
// and (printer, port) name, ending every job announced on them. Call only
// while holding the port, so no live program publishes on it. Returns the
// parameter files deleted.
std::vector<std::string> ClearDeadPredecessor(const std::string& printer, const std::string& port);

}  // namespace jobkeep
