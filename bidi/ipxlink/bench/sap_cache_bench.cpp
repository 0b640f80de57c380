// Reading a full SAP response (7 entries) into the client's cache beside a
// bare walk of its entries, in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <list>
#include <vector>

#include "ripsap/rip_sap_manager.h"

namespace {

// Builds a two-byte operation, 2 for a response, and seven 64-byte entries, 450 bytes in all.
// Within an entry the type is at 0, the name at 2, the network at 50, the node at 54, the socket
// at 60 and the hops at 62, high bytes first.
std::vector<std::uint8_t> FullSapResponse() {
  std::vector<std::uint8_t> packet = {0x00, 0x02};
  for (std::uint8_t i = 0; i < 7; ++i) {
    std::uint8_t entry[64] = {};
    entry[0] = 0x90;
    std::snprintf(reinterpret_cast<char*>(entry + 2), 48, "PRINTSERVER%u", i);
    entry[53] = 0x10;
    // The last node byte, 0x30 to 0x36, gives each server its own address, as the number does for
    // its name.
    entry[59] = static_cast<std::uint8_t>(0x30 + i);
    entry[60] = 0x80;
    entry[61] = 0x60;
    entry[63] = 1;
    packet.insert(packet.end(), entry, entry + 64);
  }
  return packet;
}

SOCKADDR_IPX FromSapSocket() {
  SOCKADDR_IPX from{};
  from.sa_family = AF_IPX;
  const std::uint8_t socket[2] = {0x04, 0x52};
  std::memcpy(&from.sa_socket, socket, 2);
  return from;
}

void BM_SapResponseIntoCache(benchmark::State& state) {
  // The manager outlives the loop, so the first pass meets an empty cache and later passes bring
  // the same seven servers again. The count below shows that repeats add no entries.
  ipxlink::RipSapManager manager;
  const auto bytes = FullSapResponse();
  const ipxlink::BinaryData packet(bytes.data(), static_cast<int>(bytes.size()));
  const SOCKADDR_IPX from = FromSapSocket();
  for (auto _ : state) manager.OnSapResponse(packet, from);
  std::list<ipxlink::SapEntry> entries;
  manager.GetSapEntries(entries, 0xFFFF);
  if (entries.size() != 7) state.SkipWithError("not seven entries");
}
BENCHMARK(BM_SapResponseIntoCache);

// The baseline: each entry's type, name length, address and hops read in place.
void BM_BareSapEntryWalk(benchmark::State& state) {
  const auto packet = FullSapResponse();
  for (auto _ : state) {
    std::size_t sum = 0;
    // With 450 bytes the offsets run from 2 to 386; the next, 450, fails the test, so no partial
    // entry is read.
    for (std::size_t offset = 2; offset + 64 <= packet.size(); offset += 64) {
      const std::uint8_t* entry = packet.data() + offset;
      sum += static_cast<std::size_t>(entry[0] << 8 | entry[1]);
      sum += strnlen(reinterpret_cast<const char*>(entry + 2), 48);
      std::uint8_t address[12];
      std::memcpy(address, entry + 50, 12);
      // Byte 9 of the copied address is entry byte 59, the node's last byte.
      sum += address[9] + static_cast<std::size_t>(entry[62] << 8 | entry[63]);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BareSapEntryWalk);

}  // namespace
