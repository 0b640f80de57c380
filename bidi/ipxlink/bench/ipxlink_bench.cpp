// The provider's hot byte paths beside their baselines, in one run:
//   SNMP decode of a 300-byte GetResponse with 5 bindings vs a bare TLV walk and a memcpy;
//   encoding the worked example vs a fixed writer of the same 40 bytes;
//   byte text of 1 KiB vs a bare hex-pair scan;
//   ageing 10,000 device entries vs a bare walk of a list of as many entries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ber/snmp_message.h"
#include "bytes/binary_data.h"
#include "devices/device_table.h"

namespace {

using ipxlink::BinaryData;
using ipxlink::SnmpMessage;

std::vector<std::uint8_t> Tlv(std::uint8_t tag, const std::vector<std::uint8_t>& content) {
  std::vector<std::uint8_t> item = {tag};
  if (content.size() < 128) {
    item.push_back(static_cast<std::uint8_t>(content.size()));
  } else {
    item.push_back(0x82);
    item.push_back(static_cast<std::uint8_t>(content.size() >> 8));
    item.push_back(static_cast<std::uint8_t>(content.size()));
  }
  item.insert(item.end(), content.begin(), content.end());
  return item;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A GetResponse of exactly 300 bytes: five status rows of the maker's table.
std::vector<std::uint8_t> Response300() {
  std::vector<std::uint8_t> bindings;
  const std::size_t value_sizes[] = {32, 32, 32, 32, 30};
  for (std::uint8_t row = 1; row <= 5; ++row) {
    std::vector<std::uint8_t> oid = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x81, 0xFD, 0x59,
                                     0x01, 0x02, 0x02, 0x01, 0x01, 0x01, 0x04, row};
    bindings = bindings + Tlv(0x30, Tlv(0x06, oid) + Tlv(0x04, std::vector<std::uint8_t>(value_sizes[row - 1], 0x40 + row)));
  }
  std::vector<std::uint8_t> pdu = Tlv(0x02, {0x42}) + Tlv(0x02, {0}) + Tlv(0x02, {0}) + Tlv(0x30, bindings);
  auto message = Tlv(0x30, Tlv(0x02, {0}) + Tlv(0x04, {'p', 'u', 'b', 'l', 'i', 'c'}) + Tlv(0xA2, pdu));
  return message;
}

// The baseline: visits every item (tag, length, content) and recurses into
// constructed ones, without building anything.
std::size_t BareWalk(const std::uint8_t* p, std::size_t n) {
  std::size_t sum = 0, position = 0;
  while (position + 2 <= n) {
    const std::uint8_t tag = p[position];
    std::size_t length = p[position + 1], header = 2;
    if (length & 0x80) {
      const std::size_t k = length & 0x7F;
      length = 0;
      for (std::size_t i = 0; i < k; ++i) length = length << 8 | p[position + 2 + i];
      header += k;
    }
    if (position + header + length > n) break;
    sum += tag + length;
    if (tag == 0x30 || (tag & 0xA0) == 0xA0) sum += BareWalk(p + position + header, length);
    position += header + length;
  }
  return sum;
}

void BM_SnmpDecode300(benchmark::State& state) {
  const auto bytes = Response300();
  if (bytes.size() != 300) state.SkipWithError("the response is not 300 bytes");
  for (auto _ : state) {
    SnmpMessage message;
    message.SetEncoded(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::size_t sum = static_cast<std::size_t>(message.Decode());
    for (int i = 0; i < message.VarbindCount(); ++i) {
      const ipxlink::BerNode* binding = message.GetVarbind(i);
      sum += SnmpMessage::GetVarbindOid(binding)->value().size() + SnmpMessage::GetVarbindValue(binding)->value().size();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SnmpDecode300);

void BM_BareTlvWalk300(benchmark::State& state) {
  const auto bytes = Response300();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bytes.data());
    benchmark::DoNotOptimize(BareWalk(bytes.data(), bytes.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BareTlvWalk300);

void BM_Memcpy300(benchmark::State& state) {
  const auto bytes = Response300();
  std::vector<std::uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Memcpy300);

const std::uint8_t kSysDescr0[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};

// Encoding the worked example: the message's fields and binding are set, as a
// builder leaves them; each encode writes a fresh buffer.
void BM_EncodeWorkedExample(benchmark::State& state) {
  SnmpMessage message;
  message.pdu_tag = ipxlink::kPduGetNextRequest;
  message.request_id = 0x17;
  message.SetCommunity("public");
  message.AddVarbind(SnmpMessage::MakeVarbind(kSysDescr0, 8, ipxlink::kBerNull, nullptr, 0));
  std::uint8_t id = 0;
  for (auto _ : state) {
    message.request_id = id++;
    benchmark::DoNotOptimize(message.Encode());
    benchmark::DoNotOptimize(message.encoded().data());
  }
  if (message.encoded().size() != 40) state.SkipWithError("the worked example is not 40 bytes");
}
BENCHMARK(BM_EncodeWorkedExample);

// For reference: the whole build a request builder does (fields, community,
// one binding made and added, encode) with a fresh message each time.
void BM_BuildAndEncodeWorkedExample(benchmark::State& state) {
  std::uint8_t id = 0;
  for (auto _ : state) {
    SnmpMessage message;
    message.pdu_tag = ipxlink::kPduGetNextRequest;
    message.request_id = id++;
    message.SetCommunity("public");
    message.AddVarbind(SnmpMessage::MakeVarbind(kSysDescr0, 8, ipxlink::kBerNull, nullptr, 0));
    benchmark::DoNotOptimize(message.Encode());
    benchmark::DoNotOptimize(message.encoded().data());
  }
}
BENCHMARK(BM_BuildAndEncodeWorkedExample);

// The baseline: the same 40 bytes from a fixed template into a fresh buffer.
void BM_FixedWriter40(benchmark::State& state) {
  static const std::uint8_t kTemplate[40] = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',
                                             'l',  'i',  'c',  0xA1, 0x19, 0x02, 0x01, 0x17, 0x02, 0x01,
                                             0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08,
                                             0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};
  std::uint8_t id = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out(kTemplate, kTemplate + 40);
    out[17] = id++;
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FixedWriter40);

std::string Text1KiB() {
  std::string text;
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; text.size() + 3 <= 1024; ++i) {
    text += kDigits[(i * 7) & 15];
    text += kDigits[(i * 3) & 15];
    text += ' ';
  }
  text.resize(1024, ' ');
  return text;
}

void BM_FromText1KiB(benchmark::State& state) {
  const std::string text = Text1KiB();
  BinaryData data;
  for (auto _ : state) {
    data.FromText(text.c_str());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FromText1KiB);

int Digit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The baseline: hex pairs separated by blanks, into a buffer of the result's size.
void BM_HexPairScan1KiB(benchmark::State& state) {
  const std::string text = Text1KiB();
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 3 + 1);
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == ' ') continue;
      out.push_back(static_cast<std::uint8_t>(Digit(text[i]) << 4 | Digit(text[i + 1])));
      ++i;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HexPairScan1KiB);

constexpr int kEntries = 10000;

ipxlink::DeviceEntry Entry(int i) {
  ipxlink::DeviceEntry entry;
  entry.node = {0x02, 0, 0, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
  entry.device_type = ipxlink::kDevicePrinter;
  entry.unit = i;
  entry.label = "[SNMP:RWSN] printer";
  return entry;
}

// Every entry stays (none has been idle that long), as in a healthy table.
void BM_Age10000(benchmark::State& state) {
  ipxlink::DeviceTable table;
  for (int i = 0; i < kEntries; ++i) table.Add(Entry(i));
  for (auto _ : state) {
    table.Lock();
    table.Age(3'600'000);
    table.Unlock();
  }
  if (table.size() != kEntries) state.SkipWithError("ageing dropped entries");
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_Age10000);

void BM_BareListWalk10000(benchmark::State& state) {
  std::list<std::unique_ptr<ipxlink::DeviceEntry>> list;
  for (int i = 0; i < kEntries; ++i) list.push_front(std::make_unique<ipxlink::DeviceEntry>(Entry(i)));
  std::int32_t now = 5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(now);
    int idle = 0;
    for (const auto& e : list) idle += static_cast<std::int64_t>(now) - e->last_use_time > 3'600'000;
    benchmark::DoNotOptimize(idle);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_BareListWalk10000);

}  // namespace
