// sharelink: the client machine's side of the remote request agent, run in
// another machine root. It mails one request to the agent of --server and
// prints the reply as "id= command= param= data=", or "no reply".
//
//   sharelink request --server HOST --share NAME --command N [--param P]
//     [--data HEX] [--id N] [--wait MS] [--max-len N] [--order 2,0,1]
//     [--duplicate] [--no-ack] [--flood N] [--raw FILE]
//
// --order writes the first transmission's pieces in that order; --duplicate
// writes every piece twice; --no-ack leaves the reply unacknowledged; --flood
// sends N packets whose second piece never comes; --raw sends a file's bytes
// as one message. The packet is repeated every 200 ms until its ACK comes.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/mailslots/mailslots.h"
#include "platform/network_address.h"
#include "platform/processes.h"
#include "platform/system_info.h"
#include "reply_reader.h"
#include "wire.h"

namespace {

constexpr char kTool[] = "sharelink";
constexpr char kUsage[] =
    "sharelink request --server HOST --share NAME --command N [--param P] [--data HEX] [--id N] [--wait MS] "
    "[--max-len N] [--order 2,0,1] [--duplicate] [--no-ack] [--flood N] [--raw FILE]";
constexpr char kOwnSlot[] = "\\\\.\\mailslot\\QUARN\\KLRR\\SHARELINK";
constexpr char kOwnSlotName[] = "QUARN\\KLRR\\SHARELINK";
constexpr char kAgentSlot[] = "QUARN\\KLRR\\WARDEX";
constexpr DWORD kResendMs = 200;

struct Options {
  std::string server;
  std::string share;
  std::uint32_t command = 0;
  bool has_command = false;
  std::int32_t param = 0;
  sharelink::Bytes data;
  std::uint32_t id = 1;
  DWORD wait_ms = 10000;
  std::size_t max_len = 400;
  std::vector<std::uint32_t> order;
  bool duplicate = false;
  bool no_ack = false;
  std::uint32_t flood = 0;
  std::string raw_file;
};

bool Number(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 0);
  return *end == 0 && out >= low && out <= high;
}

bool Hex(const std::string& text, sharelink::Bytes& out) {
  if (text.size() % 2) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    std::string pair = text.substr(i, 2);
    long value = std::strtol(pair.c_str(), &end, 16);
    if (*end != 0 || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

bool ParseOrder(const std::string& text, std::vector<std::uint32_t>& order) {
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    long long value = 0;
    if (!Number(item, 0, 1023, value)) return false;
    order.push_back(static_cast<std::uint32_t>(value));
  }
  return !order.empty();
}

int Parse(int argc, char** argv, Options& options) {
  if (argc < 2 || std::string(argv[1]) != "request") return toolsupport::Usage(kUsage);
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string text;
    long long number = 0;
    if (word == "--server" && value(options.server)) {
    } else if (word == "--share" && value(options.share)) {
    } else if (word == "--command" && value(text) && Number(text, 0, 0xFFFFFFFFll, number)) {
      options.command = static_cast<std::uint32_t>(number);
      options.has_command = true;
    } else if (word == "--param" && value(text) && Number(text, -0x80000000ll, 0xFFFFFFFFll, number)) {
      options.param = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
    } else if (word == "--data" && value(text) && Hex(text, options.data)) {
    } else if (word == "--id" && value(text) && Number(text, 0, 0xFFFFFFFFll, number)) {
      options.id = static_cast<std::uint32_t>(number);
    } else if (word == "--wait" && value(text) && Number(text, 0, 3600000, number)) {
      options.wait_ms = static_cast<DWORD>(number);
    } else if (word == "--max-len" && value(text) && Number(text, 40, 65000, number)) {
      options.max_len = static_cast<std::size_t>(number);
    } else if (word == "--order" && value(text) && ParseOrder(text, options.order)) {
    } else if (word == "--duplicate") {
      options.duplicate = true;
    } else if (word == "--no-ack") {
      options.no_ack = true;
    } else if (word == "--flood" && value(text) && Number(text, 1, 1000000, number)) {
      options.flood = static_cast<std::uint32_t>(number);
    } else if (word == "--raw" && value(options.raw_file)) {
    } else {
      return toolsupport::Usage(kUsage);
    }
  }
  if (options.server.empty()) return toolsupport::Usage(kUsage);
  if (options.flood == 0 && options.raw_file.empty() && (options.share.empty() || !options.has_command))
    return toolsupport::Usage(kUsage);
  if (options.share.size() > 255 || options.data.size() > 0xFFFF)
    return toolsupport::Fail(kTool, "the share name or the data is too long for a request");
  return 0;
}

// Writes one message to the named mailslot of a computer; false with the last error.
bool Write(const std::string& computer, const std::string& slot, const sharelink::Bytes& bytes) {
  const std::string path = "\\\\" + computer + "\\mailslot\\" + slot;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return ok;
}

std::uint32_t NewPacketId(std::uint32_t salt) {
  return GetTickCount() * 2654435761u ^ (GetCurrentProcessId() << 12) ^ salt * 40503u;
}

// Who may hold a mailslot name this machine cannot read: another reader on
// this machine, or, on a machine with an address of its own, whatever holds
// the address and port on which the name hears other machines: another demo,
// or the mailslot tests, which use the same fixed loopback addresses.
std::string TakenMailslotWords(const char* name) {
  const auto address = platform::MachineAddress();
  if (!address) return ": another program of this machine reads it";
  return ": another program of this machine reads it, or the address on which it hears other machines, UDP " +
         *address + " port " + std::to_string(platform::MailslotDatagramPort(name)) +
         ", is taken: another demo, or the mailslot tests, which use the same fixed loopback addresses, may hold it";
}

std::string OwnComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

int Flood(const Options& options, const std::string& own) {
  for (std::uint32_t i = 0; i < options.flood; ++i) {
    sharelink::Piece piece;
    piece.packet_id = NewPacketId(i + 1);
    piece.count = 2;
    piece.computer = own;
    piece.data = {0x46};
    if (!Write(options.server, kAgentSlot, sharelink::WritePiece(piece)))
      return toolsupport::Fail(kTool, "cannot write to " + options.server + ": " + toolsupport::ErrorWords(GetLastError()));
  }
  std::printf("flooded %u\n", options.flood);
  return 0;
}

int Raw(const Options& options) {
  std::ifstream in(options.raw_file, std::ios::binary);
  if (!in) return toolsupport::Fail(kTool, "cannot read " + options.raw_file);
  sharelink::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > 65536) return toolsupport::Fail(kTool, "a message holds at most 65536 bytes");
  if (!Write(options.server, kAgentSlot, bytes))
    return toolsupport::Fail(kTool, "cannot write to " + options.server + ": " + toolsupport::ErrorWords(GetLastError()));
  std::printf("sent %s\n", toolsupport::Counted(bytes.size(), "byte").c_str());
  return 0;
}

int Request(const Options& options) {
  const std::string own = OwnComputerName();
  if (own.empty()) return toolsupport::Fail(kTool, "no computer name: " + toolsupport::ErrorWords(GetLastError()));
  if (options.max_len <= 17 + own.size()) return toolsupport::Fail(kTool, "--max-len leaves no room for data");
  if (options.flood) return Flood(options, own);
  if (!options.raw_file.empty()) return Raw(options);
  HANDLE slot = CreateMailslotA(kOwnSlot, 0, 50, nullptr);
  if (slot == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    std::string message = std::string("cannot read ") + kOwnSlot + ": " + toolsupport::ErrorWords(error);
    if (error == ERROR_ALREADY_EXISTS) message += TakenMailslotWords(kOwnSlotName);
    return toolsupport::Fail(kTool, message);
  }
  sharelink::Message request{options.id, options.share, options.command, options.param, options.data};
  const std::uint32_t packet_id = NewPacketId(0);
  auto pieces = sharelink::CutPacket(packet_id, own, sharelink::WriteMessage(request), options.max_len);
  std::vector<std::uint32_t> order = options.order;
  if (order.empty()) {
    for (std::uint32_t i = 0; i < pieces.size(); ++i) order.push_back(i);
  } else {
    std::vector<bool> seen(pieces.size(), false);
    for (auto index : order) {
      if (index >= pieces.size() || seen[index]) {
        CloseHandle(slot);
        return toolsupport::Fail(kTool, "--order must name each of the " + std::to_string(pieces.size()) +
                                            " pieces once");
      }
      seen[index] = true;
    }
    if (order.size() != pieces.size()) {
      CloseHandle(slot);
      return toolsupport::Fail(kTool, "--order must name each of the " + std::to_string(pieces.size()) + " pieces once");
    }
  }
  auto transmit = [&] {
    for (auto index : order) {
      const auto bytes = sharelink::WritePiece(pieces[index]);
      for (int copy = 0; copy < (options.duplicate ? 2 : 1); ++copy) {
        if (!Write(options.server, kAgentSlot, bytes)) return false;
      }
    }
    return true;
  };
  if (!transmit()) {
    DWORD error = GetLastError();
    CloseHandle(slot);
    return toolsupport::Fail(kTool, "cannot write to " + options.server + ": " + toolsupport::ErrorWords(error));
  }
  sharelink::ReplyReader reader(packet_id);
  bool acked = false;
  DWORD started = GetTickCount(), sent_at = started;
  std::vector<std::uint8_t> buffer(65536);
  int result = -1;
  while (result < 0 && GetTickCount() - started < options.wait_ms) {
    DWORD read = 0;
    if (ReadFile(slot, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      auto outcome = reader.Read(buffer.data(), read);
      acked = acked || outcome.acked_ours;
      if (outcome.ack_to_send && !options.no_ack) {
        sharelink::Piece ack;
        ack.kind = 1;
        ack.packet_id = outcome.ack_to_send->second;
        ack.computer = outcome.ack_to_send->first;
        Write(outcome.ack_to_send->first, kAgentSlot, sharelink::WritePiece(ack));
      }
      if (outcome.reply && outcome.reply->id == options.id) {
        std::string hex;
        for (auto byte : outcome.reply->data) {
          char digits[3];
          std::snprintf(digits, sizeof digits, "%02x", byte);
          hex += digits;
        }
        std::printf("id=%u command=%u param=%d data=%s\n", outcome.reply->id, outcome.reply->command,
                    outcome.reply->param, hex.c_str());
        result = 0;
      }
    }
    if (!acked && GetTickCount() - sent_at >= kResendMs) {
      transmit();
      sent_at = GetTickCount();
    }
  }
  CloseHandle(slot);
  if (result < 0) {
    std::printf("no reply\n");
    result = 1;
  }
  std::fflush(stdout);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] {
    if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
    if (!toolsupport::MachineRootServes(kTool, toolsupport::kNeedsMachine)) return 1;
    Options options;
    if (int status = Parse(argc, argv, options)) return status;
    return Request(options);
  });
}
