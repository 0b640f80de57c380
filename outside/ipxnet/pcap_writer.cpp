/*
 * Builds a classic pcap file byte by byte in little-endian order, so the result does not depend on
 * the host. Open comes first: it creates the file and writes the global header. Write then appends
 * one record per packet, and does nothing while no file is open.
 */
#include "pcap_writer.h"

#include <vector>

namespace ipxnet {
namespace {

// Lowest byte first: 0xA1B2C3D4 goes out as D4 C3 B2 A1.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift : {0, 8, 16, 24}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

bool PcapWriter::Open(const std::filesystem::path& path) {
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) return false;
  std::vector<std::uint8_t> header;
  Put32(header, 0xA1B2C3D4);  // microsecond time stamps, written little-endian
  Put16(header, 2);
  Put16(header, 4);
  Put32(header, 0);      // time zone
  Put32(header, 0);      // accuracy
  Put32(header, 65535);  // snap length
  Put32(header, 1);      // Ethernet
  return std::fwrite(header.data(), 1, header.size(), file_.get()) == header.size() && std::fflush(file_.get()) == 0;
}

void PcapWriter::Write(std::span<const std::uint8_t> packet, std::uint64_t time_us) {
  // The copies below read up to offset 28, so a packet shorter than the 30-byte IPX header must
  // not reach them.
  if (!file_ || packet.size() < 30) return;
  std::vector<std::uint8_t> record;
  // 14 is the Ethernet header: two 6-byte addresses and the 2-byte type. A 60-byte packet gives a
  // frame of 74.
  const std::uint32_t frame_size = static_cast<std::uint32_t>(14 + packet.size());
  Put32(record, static_cast<std::uint32_t>(time_us / 1000000));
  Put32(record, static_cast<std::uint32_t>(time_us % 1000000));
  // Captured length and original length; they are equal because packets are stored whole.
  Put32(record, frame_size);
  Put32(record, frame_size);
  record.insert(record.end(), packet.begin() + 10, packet.begin() + 16);  // destination node
  record.insert(record.end(), packet.begin() + 22, packet.begin() + 28);  // source node
  record.push_back(0x81);
  record.push_back(0x37);
  record.insert(record.end(), packet.begin(), packet.end());
  std::fwrite(record.data(), 1, record.size(), file_.get());
  // Flushed each time, so that a reader sees every packet while the hub runs.
  std::fflush(file_.get());
}

}  // namespace ipxnet
