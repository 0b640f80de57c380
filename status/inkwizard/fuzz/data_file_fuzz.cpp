// The data file's readers over arbitrary bytes: the "Name=" line scan of a
// whole file, and the [Language] entries with the choice of a section. The
// first two bytes are the user's language identifier.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datafile/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const LANGID language = static_cast<LANGID>(data[0] | (data[1] << 8));
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  inkwizard::TextServesDriver(text, "Demo Driver");
  std::string_view named;
  if (inkwizard::NameLineDriver(inkwizard::CountedLine(text), named)) {
    // The driver lies inside the counted line.
    if (named.data() < text.data() || named.data() + named.size() > text.data() + std::min<std::size_t>(text.size(), 127))
      std::abort();
  }

  auto entries = inkwizard::ParseLanguageEntries(text);
  std::string section = inkwizard::PickLanguageSection(entries, language);
  // The chosen section is one of the entries' (none without entries).
  bool found = entries.empty() && section.empty();
  for (const auto& entry : entries) found |= entry.section == section;
  if (!found) std::abort();
  return 0;
}
