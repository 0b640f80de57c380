// The generator's script, state/cmdgen.ini in the machine root, read when the
// library is loaded:
//   [cmdgen]   mode=planes (default) or mode=checksums (bands pass through as
//              checksums of their bytes, for measuring the engine alone)
//   [results]  VornBand=5   every call of the entry returns 5
//   [fail]     VornBand=3   the third call of the entry (from 1) returns 1
// and its call log, state/cmdgen-calls.log.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "raster_stream.h"

namespace cmdgen {

class Script {
 public:
  static Script Load();

  StreamMode mode = StreamMode::kPlanes;
  // Result forced for the call of an entry, counting its calls.
  std::optional<int> ForcedResult(const std::string& entry);
  std::string error;  // a value the script could not use

 private:
  std::map<std::string, int> results_;
  std::map<std::string, long> fail_at_;
  std::map<std::string, long> calls_;
};

void LogCall(const std::string& line);

}  // namespace cmdgen
