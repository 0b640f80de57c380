// Parses any bytes as a profile file, reads it back after a round trip, and
// edits it; a write must never lose another section.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/profile.h"
#include "platform/profile_document.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto document = platform::ProfileDocument::Parse(bytes);
  auto sections = document.SectionNames();
  auto again = platform::ProfileDocument::Parse(document.Serialize());
  check(again.SectionNames() == sections);
  for (const auto& section : sections) {
    check(again.KeyNames(section) == document.KeyNames(section));
    if (auto keys = document.KeyNames(section))
      for (const auto& key : *keys) check(again.Value(section, key) == document.Value(section, key));
    platform::ParseProfileInt(document.Value(section, section).value_or(""));
    platform::StripProfileQuotes(document.Value(section, section).value_or(""));
  }

  // Write a clean key into a new section and into the first existing one.
  const std::string target = sections.empty() ? std::string("Fuzz") : sections.front();
  const std::string value = "v" + std::to_string(size);
  for (const std::string& section : {std::string("FuzzSection"), target}) {
    auto edited = platform::ProfileDocument::Parse(bytes);
    bool clean_name = section.find_first_of("]\r\n") == std::string::npos && !section.empty() &&
                      section.front() != ' ' && section.back() != ' ';
    edited.SetValue(section, "FuzzKey", value);
    auto reread = platform::ProfileDocument::Parse(edited.Serialize());
    if (clean_name) check(reread.Value(section, "FuzzKey") == value);
    for (const auto& other : sections) check(reread.KeyNames(other).has_value());
    edited.DeleteKey(section, "FuzzKey");
    edited.DeleteSection("FuzzSection");
  }
  return 0;
}
