// Value words from the command line must parse without harm, and every value,
// well-formed or not, must come back unchanged through its text form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/machine/registry_text.h"

namespace {

void round_trip(DWORD type, const std::string& bytes) {
  machine_tool::ValueWords words = machine_tool::FormatValueWords(type, bytes);
  DWORD parsed_type = 0;
  std::string parsed, error;
  if (!machine_tool::ParseValueWords(words.type, words.data, parsed_type, parsed, error)) std::abort();
  if (parsed_type != type || parsed != bytes) std::abort();
  machine_tool::RenderValue(type, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // Words separated by newlines: the type word, then the data words.
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1)
      words.push_back(input.substr(start, end - start));
    words.push_back(input.substr(start));
    DWORD type = 0;
    std::string bytes, error;
    if (machine_tool::ParseValueWords(words[0], std::vector<std::string>(words.begin() + 1, words.end()), type, bytes,
                                      error))
      round_trip(type, bytes);
    HKEY root;
    std::string sub_key;
    machine_tool::ParseKeyPath(input, root, sub_key);
  } else {
    // A stored value: its type from the first byte (small numbers mostly), then its bytes.
    DWORD type = data[0] >> 1;
    if (type > 8) type = type * 0x01010101u;
    round_trip(type, input);
  }
  return 0;
}
