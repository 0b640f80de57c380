// The byte-text notation and block files read from arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bytes/binary_data.h"
#include "bytes/block_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The notation stops at a zero byte, as a C text does.
  ipxlink::BinaryData bytes;
  bytes.FromText(text.c_str());
  if (static_cast<std::size_t>(bytes.length()) > size) __builtin_trap();
  bytes.HexText(static_cast<int>(size % 7), static_cast<int>(size % 3));
  bytes.PrintableText(static_cast<int>(size % 5));
  bytes.Mid(static_cast<int>(size % 11) - 3, static_cast<int>(size % 13) - 4);

  ipxlink::BlockFile file;
  file.OpenText(text);
  std::string key, value;
  int pairs = 0;
  while (file.FindBlockStart()) {
    // A pair consumes at least its key, '=' and two quotes: the walk ends.
    while (file.ReadPair(key, value)) {
      if (++pairs > static_cast<int>(size)) __builtin_trap();
    }
  }
  return 0;
}
