// The watermark data file read from bytes and written back: the table never
// holds more entries than the file, and what is written reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/testing/child_process.h"
#include "watermark/watermark_file.h"

namespace {

// The condition is evaluated in every build type, which matters here because the reads and writes
// under test are themselves made inside Check.
#define Check(condition)                                                           \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "watermark file: line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

// Owns the temporary root that stands for the machine's drive. Host() and kPath must name the same
// file: the driver writes through one and the reader opens the other.
struct Machine {
  Machine() { std::filesystem::create_directories(root.path() / "drive_c"); }
  std::filesystem::path Host() const { return root.path() / "drive_c" / "fuzz.wat"; }
  platform::testing::ScopedMachineRoot root;
};

constexpr const char* kPath = "C:\\fuzz.wat";

// Binary mode keeps each byte as stored. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so one root serves all inputs of the process instead of being set up for each.
  static Machine machine;
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // read below. Truncation removes the rest of a longer earlier input.
  std::ofstream(machine.Host(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  peekview::WatermarkTable table;
  // Any content must read as kDone, even an empty file or a cut header.
  Check(peekview::ReadWatermarkFile(kPath, table) == peekview::WatermarkFileResult::kDone);
  const std::size_t header = peekview::kWatermarkFileHeaderBytes, entry = peekview::kWatermarkEntryBytes;
  // Rounded up, so a partial last entry counts as one: one byte after the header allows 1 entry,
  // and one byte more than a full entry allows 2.
  const std::size_t stored = size > header ? (size - header + entry - 1) / entry : 0;
  Check(table.count >= 0 && static_cast<std::size_t>(table.count) <= stored);
  const std::size_t bytes = static_cast<std::size_t>(table.count) * entry;
  std::vector<std::uint8_t> entries(table.Entries(), table.Entries() + bytes);
  const std::size_t in_file = std::min(bytes, size > header ? size - header : 0);
  Check(in_file == 0 || std::memcmp(entries.data(), data + header, in_file) == 0);  // no entries: maybe no buffer
  // The part of a cut last entry that the file did not supply must read as zeros.
  for (std::size_t i = in_file; i < bytes; ++i) Check(entries[i] == 0);

  Check(peekview::WriteWatermarkFile(kPath, entries.data(), table.count) == peekview::WatermarkFileResult::kDone);
  const auto written = Contents(machine.Host());
  Check(written.size() == header + bytes);
  // A header shorter than its full size is compared as if filled up with zeros. The size test
  // keeps a possibly null data pointer out of memcpy.
  std::array<std::uint8_t, peekview::kWatermarkFileHeaderBytes> read{};
  if (size > 0) std::memcpy(read.data(), data, std::min(size, header));
  const auto expected = peekview::RewrittenWatermarkHeader(read, table.count);
  Check(std::memcmp(written.data(), expected.data(), header) == 0);
  Check(bytes == 0 || std::memcmp(written.data() + header, entries.data(), bytes) == 0);

  peekview::WatermarkTable again;
  Check(peekview::ReadWatermarkFile(kPath, again) == peekview::WatermarkFileResult::kDone);
  Check(again.count == table.count && again.header_value == table.header_value);
  Check(bytes == 0 || std::memcmp(again.Entries(), entries.data(), bytes) == 0);
  return 0;
}
