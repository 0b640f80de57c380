// The description reader with arbitrary text: it reads a job or throws
// DescriptionError, never anything else, and what it writes walks cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "drawfix/description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;  // descriptions are short; long ones only slow the search
  try {
    const drawfix::DescribedJob job =
        drawfix::ReadDescription(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [name, page] : job.pages)
      if (page.size() < 12 || page[0] != 0x44 || page[1] != 0x45) std::abort();
    if (job.objects.size() < 12) std::abort();
  } catch (const drawfix::DescriptionError&) {
  }
  return 0;
}
