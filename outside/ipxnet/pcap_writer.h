// A capture file of the packets a hub carries: classic pcap, each IPX packet
// in an Ethernet II frame of type 0x8137 whose addresses are the packet's
// destination and source nodes, so that tshark decodes IPX, RIP, SAP and SNMP.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

namespace ipxnet {

class PcapWriter {
 public:
  // False when the file cannot be created, with errno saying why.
  bool Open(const std::filesystem::path& path);
  bool is_open() const { return file_ != nullptr; }
  // The packet at the given wall time in microseconds since 1970.
  void Write(std::span<const std::uint8_t> packet, std::uint64_t time_us);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace ipxnet
