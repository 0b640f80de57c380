/*
 * Turns the script file into a RouterScript. ReadRouterScript resets the script to its defaults,
 * reads [Router], then has ReadReply fill the default reply and one reply for each command section
 * that sets a known key. ReplyFor later picks between them for each request. The first value
 * refused ends the reading with a message, leaving the script partly filled.
 */
#include "router_script.h"

#include <cstdio>

#include "platform/profile.h"

namespace klrr {
namespace {

// Two digits make one byte, so "0a0b" gives 10 and 11 and an odd length fails. Empty text succeeds
// with no bytes, which makes an empty reply rather than an echo.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>& bytes) {
  if (text.size() % 2) return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &value) != 1) return false;
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

// A missing key leaves its field alone; an unset return_value or data tells Router::Reply to
// derive it from the request.
bool ReadReply(const std::filesystem::path& file, const std::string& section, CommandReply& reply,
               std::string& error) {
  auto value = [&](const char* key) { return platform::ReadProfileValue(file, section, key); };
  if (auto text = value("Return")) reply.return_value = static_cast<std::int32_t>(platform::ParseProfileInt(*text));
  if (auto text = value("Data")) {
    std::vector<std::uint8_t> bytes;
    // The comma operator stores the message first and then makes false the result.
    if (!ParseHex(*text, bytes)) return error = "[" + section + "] Data is not hexadecimal: " + *text, false;
    reply.data = bytes;
  }
  // Read after Data, so it wins when both are given. The pattern wraps after 255: with length 300,
  // byte 256 is 0 again and byte 299 is 43.
  if (auto text = value("DataLength")) {
    std::vector<std::uint8_t> bytes(platform::ParseProfileInt(*text));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    reply.data = bytes;
  }
  if (auto text = value("Delay")) reply.delay_ms = platform::ParseProfileInt(*text);
  if (auto text = value("Notice")) reply.notice = platform::ParseProfileInt(*text) != 0;
  if (auto text = value("Silent")) reply.silent = platform::ParseProfileInt(*text) != 0;
  if (auto text = value("BadChain")) {
    static const std::map<std::string, ChainFault> kFaults = {{"loop", ChainFault::kLoop},
                                                              {"used2000", ChainFault::kUsed2000},
                                                              {"next", ChainFault::kNextOutOfRange},
                                                              {"free", ChainFault::kFreeBlock}};
    auto found = kFaults.find(*text);
    if (found == kFaults.end()) return error = "[" + section + "] unknown BadChain: " + *text, false;
    reply.fault = found->second;
  }
  return true;
}

}  // namespace

// A command's own section replaces the default reply whole, without merging. If [Command18] sets
// just Delay, its reply echoes the request even when [Default] has Data.
const CommandReply& RouterScript::ReplyFor(DWORD command) const {
  auto found = replies.find(command);
  return found == replies.end() ? default_reply : found->second;
}

bool ReadRouterScript(const std::filesystem::path& file, RouterScript& script, std::string& error) {
  script = RouterScript{};
  std::error_code ignored;
  if (!std::filesystem::exists(file, ignored)) return true;
  if (auto text = platform::ReadProfileValue(file, "Router", "Registration")) {
    if (*text == "answer") script.registration = RegistrationMode::kAnswer;
    else if (*text == "none") script.registration = RegistrationMode::kNone;
    else if (*text == "zero") script.registration = RegistrationMode::kZero;
    else return error = "[Router] unknown Registration: " + *text, false;
  }
  if (auto text = platform::ReadProfileValue(file, "Router", "Hold")) {
    if (*text == "queue0") script.hold = HeldMutex::kQueue0;
    else if (*text == "area") script.hold = HeldMutex::kArea;
    else if (*text == "registration") script.hold = HeldMutex::kRegistration;
    else return error = "[Router] unknown Hold: " + *text, false;
  }
  if (auto text = platform::ReadProfileValue(file, "Router", "HoldAfter")) script.hold_after = platform::ParseProfileInt(*text);
  if (auto text = platform::ReadProfileValue(file, "Router", "HoldThenDie")) script.hold_then_die = platform::ParseProfileInt(*text) != 0;
  if (auto text = platform::ReadProfileValue(file, "Router", "LogData")) script.log_data = platform::ParseProfileInt(*text) != 0;
  if (!ReadReply(file, "Default", script.default_reply, error)) return false;
  // Sections are looked up by unpadded number from Command0 to Command1023; higher commands get
  // the default reply.
  for (DWORD command = 0; command < 1024; ++command) {
    std::string section = "Command" + std::to_string(command);
    CommandReply reply;
    bool any = false;
    // Without this test every command below 1024 would get an entry of its own and hide [Default].
    // The list must match the keys ReadReply knows, or a section holding just the new key is
    // skipped.
    for (const char* key : {"Return", "Data", "DataLength", "Delay", "Notice", "Silent", "BadChain"}) {
      any = any || platform::ReadProfileValue(file, section, key).has_value();
    }
    if (!any) continue;
    if (!ReadReply(file, section, reply, error)) return false;
    script.replies[command] = reply;
  }
  return true;
}

}  // namespace klrr
