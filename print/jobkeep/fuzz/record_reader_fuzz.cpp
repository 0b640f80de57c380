// Arbitrary page data, cut into arbitrary pieces and read with an arbitrary
// skip mask, must give exactly the records that a plain reading of the whole
// stream gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/printing_data_reader.h"
#include "tests/scripted_spool.h"

namespace {

// Written straight from the record format, sharing nothing with the reader:
// the payloads to copy of every whole record, in order.
std::vector<std::string> ReferenceRecords(const std::string& stream, unsigned mask) {
  std::vector<std::string> copied;
  unsigned section_bit = 0x01;  // the header section is current at the start
  int block_copy = -1;          // -1 no block open, else 0 skip, 1 copy
  std::size_t at = 0;
  while (stream.size() - at >= 2) {
    const unsigned header = static_cast<unsigned char>(stream[at]) | (static_cast<unsigned char>(stream[at + 1]) << 8);
    if (header == 0) {
      if (stream.size() - at < 4) break;
      const unsigned type = static_cast<unsigned char>(stream[at + 2]) | (static_cast<unsigned char>(stream[at + 3]) << 8);
      if (type == 1) section_bit = 0x08;
      if (type == 2 || type == 4 || type == 10 || type == 12) section_bit = 0x10;
      if (type == 3) section_bit = 0x04;
      if (type == 9) section_bit = 0x01;
      if (type == 11) section_bit = 0x02;
      at += 4;
      continue;
    }
    const std::size_t length = header & 0x7FFF;
    if (stream.size() - at - 2 < length) break;
    if (block_copy < 0) block_copy = (mask & section_bit) ? 0 : 1;
    if (block_copy == 1 && length > 0) copied.push_back(stream.substr(at + 2, length));
    if (header & 0x8000) block_copy = -1;
    at += 2 + length;
  }
  return copied;
}

}  // namespace

// Input: the skip mask, a seed for the piece sizes, then the page data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned mask = data[0] & 0x1F;
  std::uint32_t seed = data[1] | 1u;
  const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
  auto script = std::make_shared<jobkeep::testing::SpoolScript>();
  script->Append("fuzz", "");
  jobkeep::CPrintingDataReader reader("fuzz", std::make_unique<jobkeep::testing::ScriptedSpool>(script));
  if (!reader.Open()) std::abort();
  reader.Reset(static_cast<BYTE>(mask));
  std::vector<std::string> records;
  const auto drain = [&] {
    DWORD length = 0;
    while (const BYTE* record = reader.ReadRecord(&length)) {
      if (length == 0 || length > jobkeep::kMaxRecordPayload) std::abort();
      records.emplace_back(reinterpret_cast<const char*>(record), length);
    }
  };
  for (std::size_t at = 0; at < stream.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t piece = std::min<std::size_t>(stream.size() - at, 1 + (seed >> 16) % 700);
    script->Append("fuzz", stream.substr(at, piece));
    at += piece;
    drain();
  }
  drain();
  if (records != ReferenceRecords(stream, mask)) std::abort();
  if (script->largest_read > 2 + jobkeep::kMaxRecordPayload) std::abort();
  return 0;
}
