/*
 * Builds the question for the 16-bit helper and picks the answer out of its block file; it works
 * on text and an already opened BlockFile, so handling the files themselves is the caller's part.
 */
#include "netware/helper_files.h"

#include "bytes/binary_data.h"

namespace ipxlink {
namespace {

// Folds only A to Z; other characters must match byte for byte.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string ParameterFileText(std::string_view queue_path) {
  std::string text = "1 \"";
  for (char c : queue_path) {
    // For the path A"B the text is 1 "A, then the byte 1B, then "B".
    if (c == '"') text += '\x1B';
    text += c;
  }
  text += '"';
  return text;
}

bool ReadAnswerBlocks(BlockFile& file, std::string_view queue_path, LinkedPrintServer* answer) {
  while (file.FindBlockStart() == 1) {
    // Which keys were found is counted afresh in every block.
    bool queue_matches = false, has_name = false, has_port = false;
    // Fresh for each block, so a name is never paired with another block's port; a key repeated
    // within a block keeps its last value.
    LinkedPrintServer found;
    std::string key, value;
    while (file.ReadPair(key, value) == 1) {
      if (key == "QueuePath") {
        queue_matches = EqualIgnoringCase(value, queue_path);
      } else if (key == "ServerName") {
        found.server_name = value;
        has_name = true;
      } else if (key == "Port") {
        const BinaryData port(value.c_str());
        // A value that yields no bytes gives port 0 and still counts as found.
        found.port = port.empty() ? 0 : port[0];
        has_port = true;
      }
    }
    if (queue_matches && has_name && has_port) {
      if (answer) *answer = std::move(found);
      return true;
    }
  }
  return false;
}

}  // namespace ipxlink
