// ipxhost: plays the request router's side of the IPX provider. It loads
// ipxlink.DLL and takes its table on a thread that then pumps that thread's
// messages (the provider's socket and timers live there); the operations run
// from the main thread, as the router's own threads call them.
//   ipxhost connect PATH                 the device of a printer path and its protocols
//   ipxhost status PATH [PROTOCOL]       a status query and its reply
//   ipxhost deviceid PATH                a device-ID query and its reply
//   ipxhost send PATH PROTOCOL BYTES     data (hexadecimal) and the reply
//   ipxhost discover KEY                 a discovery's results as a table
// PROTOCOL is SNMP, RIRO, ZEV, QNPC or a number.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "platform/last_error.h"
#include "platform/machine_settings.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/ui/messages.h"
#include "provider/ipxlink.h"
#include "tests/provider_host.h"

namespace {

using namespace ipxlink;

constexpr const char* kTool = "ipxhost";
constexpr const char* kUsage =
    "ipxhost connect PATH\n"
    "       ipxhost status PATH [PROTOCOL]\n"
    "       ipxhost deviceid PATH\n"
    "       ipxhost send PATH PROTOCOL BYTES\n"
    "       ipxhost discover KEY";
// A run makes a single request or a single discovery, so fixed ids are enough.
constexpr std::uint32_t kRequestId = 1;
constexpr std::uint32_t kDiscoveryId = 1;
constexpr int kReplyBufferSize = 2048;
// The timeout message in RunDiscover says "a minute", so change the two together.
constexpr DWORD kDiscoveryWaitMs = 60000;

std::string Hex(const std::uint8_t* bytes, int count) {
  std::string text;
  // Room for two digits and the terminator that snprintf writes.
  char digits[3];
  for (int i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
  return text;
}

std::string ProtocolName(std::uint32_t id) {
  switch (id) {
    case PROTOCOL_SNMP: return "SNMP";
    case PROTOCOL_RIRO: return "RIRO";
    case PROTOCOL_ZEV: return "ZEV";
    case PROTOCOL_QNPC: return "QNPC";
    default: {
      char text[16];
      // An id without a name prints as eight hexadecimal digits, so 0x1A gives 0000001A.
      std::snprintf(text, sizeof text, "%08X", id);
      return text;
    }
  }
}

// Names match in upper case as listed; other text is read as a number. On failure *id keeps its
// old value.
bool ParseProtocol(const std::string& text, std::uint32_t* id) {
  const std::pair<const char*, std::uint32_t> names[] = {
      {"SNMP", PROTOCOL_SNMP}, {"RIRO", PROTOCOL_RIRO}, {"ZEV", PROTOCOL_ZEV}, {"QNPC", PROTOCOL_QNPC}};
  for (const auto& [name, value] : names) {
    if (text == name) return *id = value, true;
  }
  // strtoul would stop at once on empty text with end at the terminator, and the test below would
  // take that for a valid 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 lets the prefix choose: 16, 0x10 and 020 all give sixteen. Text left over after the
  // number, as in 12x, is refused below.
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (*end != '\0' || value > 0xFFFFFFFFul) return false;
  *id = static_cast<std::uint32_t>(value);
  return true;
}

// Appends one byte for each pair of digits, so 0A1B gives 0x0A and 0x1B. Empty text and an odd
// digit count are refused; a bad pair further on leaves the bytes before it in the vector.
bool ParseBytes(const std::string& text, std::vector<std::uint8_t>* bytes) {
  if (text.empty() || text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    // strtoul skips leading spaces and takes a sign, so " 5" or "+5" would pass the end test
    // alone; the first character must therefore be a digit itself.
    if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
    bytes->push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

std::string ReturnCodeWords(int code) {
  switch (code) {
    case PROV_RET_FAILED: return "failed (-1)";
    case PROV_RET_DISCOVERY_DONE: return "discovery done (-2)";
    case PROV_RET_NO_QUERY_PROTOCOL: return "the protocol carries no queries for this device (-3)";
    case PROV_RET_UNKNOWN_DEVICE: return "unknown device (-4)";
    case PROV_RET_BUFFER_TOO_SMALL: return "buffer too small (-5)";
    case PROV_RET_CANCELLED: return "cancelled (-6)";
    case PROV_RET_BAD_ARGUMENT: return "bad argument (-7)";
    case PROV_RET_UNKNOWN_DISCOVERY: return "unknown discovery (-16)";
    case PROV_RET_NO_RESULT_YET: return "no result yet (-17)";
    case PROV_RET_BAD_DEVICE_TYPE: return "bad device type (-18)";
    default: return "result " + std::to_string(code);
  }
}

// Why the provider gave no operation table, in words.
std::string LoadFailure(const ipxlink::host_testing::LoadedProvider& provider) {
  // The stages are tested in the order of loading: the module, its entry, then the entry's result.
  // Each error value is used just for the stage that failed.
  if (!provider.module_loaded()) {
    std::string failure = "cannot load ipxlink.DLL: " + provider.module_error();
    // The provider's attach opens its IPX socket, which needs the machine on an IPX network.
    if (platform::ReadMachineSetting("ipx", "segment", "").empty())
      failure += "; this machine is on no IPX network: attach it to a hub with `machine ipx-attach HUB-READY-FILE"
                 " NODE` (a hub is started by `ipxnet hub --network NUMBER --ready HUB-READY-FILE`)";
    return failure;
  }
  if (!provider.entry_found()) return "ipxlink.DLL has no entry at ordinal 1: " + toolsupport::ErrorWords(provider.entry_error());
  return "KLPGetProviderInfo failed: " + ReturnCodeWords(provider.result());
}

// What Connect learns about a path. Only the first count entries are filled in; a negative count
// is the provider's return code, and Connect turns it into a failure.
struct Device {
  DeviceAddress address{};
  ProtocolEntry entries[kMaxProtocolEntries]{};
  int count = 0;
};

// Gives 0, or an exit code after printing the reason; callers return any non-zero value as their
// own. A count of 0 passes as success, so RunConnect then prints just the headings and RunStatus
// reports that no protocol answers.
int Connect(ProviderInfo& info, const std::string& path, Device* device) {
  device->count = info.get_connect_info(path.c_str(), &device->address, device->entries);
  if (device->count < 0)
    return toolsupport::Fail(kTool, "no device for " + path + ": " + ReturnCodeWords(device->count));
  return 0;
}

// One column for each flag, with a dash where it is clear: 0x8005 gives R-SN. The S bit, 4, is the
// one RunStatus looks for when it picks a protocol.
std::string FlagsText(std::uint16_t flags) {
  std::string text;
  text += flags & 1 ? 'R' : '-';
  text += flags & 2 ? 'W' : '-';
  text += flags & 4 ? 'S' : '-';
  text += flags & 0x8000 ? 'N' : '-';
  return text;
}

// Waits for the reply of the one request and prints it.
int PrintReply(ProviderInfo& info) {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> buffer(kReplyBufferSize);
  // The length goes in as the buffer's size, and the provider can write another value back through
  // the pointer.
  int length = static_cast<int>(buffer.size());
  int result = info.receive(&id, buffer.data(), &length);
  if (result == PROV_RET_BUFFER_TOO_SMALL) {
    // The length written back is taken as the size the reply needs. The request is tried once more
    // with that room; a second refusal is reported like other failures.
    buffer.resize(static_cast<std::size_t>(length));
    result = info.receive(&id, buffer.data(), &length);
  }
  // From here the result is the reply's byte count. The buffer is usually longer, so the output is
  // cut by the result and not by buffer.size().
  if (result < 0) return toolsupport::Fail(kTool, "no reply: " + ReturnCodeWords(result));
  std::printf("ID      LENGTH  BYTES\n%-7u %-7d %s\n", id, result, Hex(buffer.data(), result).c_str());
  std::printf("TEXT    %s\n", toolsupport::PrintableText(std::string(buffer.begin(), buffer.begin() + result)).c_str());
  return 0;
}

int RunConnect(ProviderInfo& info, const std::vector<std::string>& args) {
  if (args.size() != 2) return toolsupport::Usage(kUsage);
  Device device;
  if (const int failed = Connect(info, args[1], &device)) return failed;
  std::printf("ADDRESS                       PROTOCOL  FLAGS\n");
  for (int i = 0; i < device.count; ++i) {
    // The address belongs to the device and not to a protocol, so it repeats on each row.
    std::printf("%-29s %-9s %s\n", Hex(device.address.bytes, kDeviceAddressSize).c_str(),
                ProtocolName(device.entries[i].protocol_id).c_str(), FlagsText(device.entries[i].flags).c_str());
  }
  return 0;
}

int RunStatus(ProviderInfo& info, const std::vector<std::string>& args) {
  if (args.size() != 2 && args.size() != 3) return toolsupport::Usage(kUsage);
  Device device;
  if (const int failed = Connect(info, args[1], &device)) return failed;
  // Zero doubles as "none found yet": the loop stops at the first entry that has the S flag and a
  // non-zero id. A protocol named on the command line is used as given, without a look at the
  // device's flags.
  std::uint32_t protocol = 0;
  if (args.size() == 3) {
    if (!ParseProtocol(args[2], &protocol)) return toolsupport::Usage(kUsage);
  } else {
    for (int i = 0; i < device.count && protocol == 0; ++i) {
      if (device.entries[i].flags & 4) protocol = device.entries[i].protocol_id;
    }
    if (protocol == 0) return toolsupport::Fail(kTool, "the device answers status queries over no protocol");
  }
  // The request has to be accepted before PrintReply is called; a refusal ends the command here,
  // since there would be no reply to wait for.
  const int queued = info.status_request(kRequestId, &device.address, protocol);
  if (queued < 0) return toolsupport::Fail(kTool, "status request refused: " + ReturnCodeWords(queued));
  return PrintReply(info);
}

int RunDeviceId(ProviderInfo& info, const std::vector<std::string>& args) {
  if (args.size() != 2) return toolsupport::Usage(kUsage);
  Device device;
  if (const int failed = Connect(info, args[1], &device)) return failed;
  const int queued = info.device_id_request(kRequestId, &device.address);
  if (queued < 0) return toolsupport::Fail(kTool, "device-ID request refused: " + ReturnCodeWords(queued));
  return PrintReply(info);
}

int RunSend(ProviderInfo& info, const std::vector<std::string>& args) {
  if (args.size() != 4) return toolsupport::Usage(kUsage);
  std::uint32_t protocol = 0;
  std::vector<std::uint8_t> bytes;
  // CheckArguments has already tested these texts but keeps no values, so they are parsed again
  // here, before the device is looked up.
  if (!ParseProtocol(args[2], &protocol) || !ParseBytes(args[3], &bytes)) return toolsupport::Usage(kUsage);
  Device device;
  if (const int failed = Connect(info, args[1], &device)) return failed;
  const int queued = info.send(kRequestId, &device.address, protocol, bytes.data(), static_cast<int>(bytes.size()));
  if (queued < 0) return toolsupport::Fail(kTool, "send refused: " + ReturnCodeWords(queued));
  // Shows the number the provider returned for the send, ahead of the reply, so it appears even
  // when no reply follows.
  std::printf("SENT    %d\n", queued);
  return PrintReply(info);
}

int RunDiscover(ProviderInfo& info, const std::vector<std::string>& args) {
  if (args.size() != 2) return toolsupport::Usage(kUsage);
  // A manual-reset event, clear at first: a successful wait leaves it signalled, and this function
  // does not reset it.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!event) return toolsupport::Fail(kTool, "cannot create an event: " + toolsupport::ErrorWords(GetLastError()));
  int result_length = 0;
  const int started = info.start_discovery(kDiscoveryId, args[1].c_str(), 1, &result_length, event);
  if (started != 0) {
    // A discovery that did not start needs no terminate_discovery; the event is all there is to
    // release.
    CloseHandle(event);
    return toolsupport::Fail(kTool, "discovery not started: " + ReturnCodeWords(started));
  }
  // start_discovery gives the size of the result buffer. get_discovery_result is not told that
  // size, so the buffer must be no smaller; it is reused for each result.
  std::vector<char> text(static_cast<std::size_t>(result_length));
  std::printf("%-15s %-20s %-12s %-4s %s\n", "IP", "NETWORK AND NODE", "NODE", "PORT", "LABEL");
  int status = 0;
  // Fetches results until the provider reports the end. A result is printed and the next asked for
  // at once; the event is waited on only when none is ready.
  for (;;) {
    int type = 0;
    const int code = info.get_discovery_result(kDiscoveryId, &type, text.data());
    if (code == 0) {
      std::vector<std::string> fields;
      std::string field;
      for (const char* c = text.data(); *c; ++c) {
        // Only the first four semicolons split, so the label may hold more of them: a;b;c;d;e;f
        // gives the label e;f.
        if (*c == ';' && fields.size() < 4) fields.push_back(field), field.clear();
        else field += *c;
      }
      fields.push_back(field);
      // A result with fewer fields is padded with empty ones, so that the indexes 0 to 4 below
      // exist.
      fields.resize(5);
      std::printf("%-15s %-20s %-12s %-4s %s\n", fields[0].c_str(), fields[1].c_str(), fields[2].c_str(),
                  fields[3].c_str(), toolsupport::PrintableText(fields[4]).c_str());
    } else if (code == PROV_RET_NO_RESULT_YET) {
      // The limit covers a single wait and not the whole discovery: each new wait starts with the
      // full time.
      if (WaitForSingleObject(event, kDiscoveryWaitMs) != WAIT_OBJECT_0) {
        status = toolsupport::Fail(kTool, "the discovery gave nothing for a minute");
        break;
      }
    } else if (code == PROV_RET_DISCOVERY_DONE) {
      break;
    } else {
      status = toolsupport::Fail(kTool, "discovery failed: " + ReturnCodeWords(code));
      break;
    }
  }
  // Every way out of the loop comes through here. The discovery is ended before the event is
  // closed, because the provider was handed that handle when the discovery started.
  info.terminate_discovery(kDiscoveryId);
  CloseHandle(event);
  return status;
}

// The command line checked before the provider loads: 0, or the exit code
// after naming what is wrong and the usage.
int CheckArguments(const std::vector<std::string>& args) {
  // The counts include the command word itself: "connect" with 2 takes one PATH, and "status" with
  // 2 to 3 may leave out the protocol.
  const struct {
    const char* command;
    std::size_t least, most;
    const char* takes;
  } commands[] = {
      {"connect", 2, 2, "PATH"},
      {"status", 2, 3, "PATH [PROTOCOL]"},
      {"deviceid", 2, 2, "PATH"},
      {"send", 4, 4, "PATH PROTOCOL BYTES"},
      {"discover", 2, 2, "KEY"},
  };
  // Needs at least one argument; main turns away an empty command line before calling this.
  const std::string& command = args[0];
  for (const auto& c : commands) {
    if (command != c.command) continue;
    if (args.size() < c.least || args.size() > c.most)
      return toolsupport::UsageError(kTool, command + " takes " + c.takes, kUsage);
    std::uint32_t protocol = 0;
    std::vector<std::uint8_t> bytes;
    // The size test is for status, whose protocol is optional: without it args[2] would be read
    // past the end. The parsed values are dropped, as this call is just a check.
    if ((command == "status" || command == "send") && args.size() > 2 && !ParseProtocol(args[2], &protocol))
      return toolsupport::UsageError(
          kTool, "unknown protocol '" + args[2] + "': expected SNMP, RIRO, ZEV, QNPC or a number", kUsage);
    // args[3] exists here because the count test above has already held send to four arguments.
    if (command == "send" && !ParseBytes(args[3], &bytes))
      return toolsupport::UsageError(kTool, "invalid bytes '" + args[3] + "': expected pairs of hexadecimal digits",
                                     kUsage);
    return 0;
  }
  return toolsupport::UsageError(kTool, "unknown command '" + command + "'", kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  if (argc < 2) return toolsupport::Usage(kUsage);
  // The program's name is left out, so args[0] is the command and args[1] its PATH or KEY.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string& command = args[0];
  if (const int refused = CheckArguments(args)) return refused;
  // Every command takes the provider into a running machine: where there is
  // none it makes nothing and says so.
  if (!toolsupport::MachineRootServes(kTool, toolsupport::kNeedsMachine)) return 1;
  return toolsupport::RunTool(kTool, [&] {
    // The provider lives inside this function object, so it outlasts the command using its table
    // and is destroyed before RunTool returns. The info reference must not be kept beyond it.
    ipxlink::host_testing::LoadedProvider provider;
    if (!provider.info()) return toolsupport::Fail(kTool, LoadFailure(provider));
    ProviderInfo& info = *provider.info();
    if (command == "connect") return RunConnect(info, args);
    if (command == "status") return RunStatus(info, args);
    if (command == "deviceid") return RunDeviceId(info, args);
    if (command == "send") return RunSend(info, args);
    // No name test is needed: CheckArguments has refused every command but the five, and the other
    // four have returned above. A new command needs a row there and a branch here, or it would run
    // as a discovery.
    return RunDiscover(info, args);
  });
}
