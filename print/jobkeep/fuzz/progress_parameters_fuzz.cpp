// Arbitrary temporary files read as progress parameter files: either refused,
// or a printer and output that the writer's own text for them gives back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "progress/predecessor_cleanup.h"
#include "progress/progress_program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  jobkeep::ProgressParameters parameters;
  if (!jobkeep::ParseProgressParameters(text, &parameters)) return 0;
  jobkeep::ProgressParameters again;
  if (!jobkeep::ParseProgressParameters(jobkeep::ProgressParameterText(parameters.printer, parameters.output, 7), &again) ||
      again.printer != parameters.printer || again.output != parameters.output) {
    std::abort();
  }
  return 0;
}
