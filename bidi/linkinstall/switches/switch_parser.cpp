/*
 * Turns the switch tokens into fields of the setup state. ParseSwitches applies the tokens in
 * order and stops at the first one refused, so the effects of earlier tokens remain. ApplyToken
 * finds the switch by its prefix and hands the value to a small reader, which answers with no
 * value or false for bad text. The log can be opened by a switch on the way or by a marker file
 * afterwards.
 */
#include "switches/switch_parser.h"

#include <cstdint>
#include <optional>

#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/win_types.h"

namespace linkinstall {
namespace {

constexpr std::string_view kMarkerFile = "linkinstallInstLog.On";
constexpr std::string_view kMarkerLog = "linkinstallInstLog.txt";
constexpr size_t kMostHexDigits = 8;
constexpr int kMostIpxHops = 15;

// The words are compared with their case, so "on" is refused.
std::optional<ComponentState> StateWord(std::string_view word) {
  if (word == "On") return ComponentState::kOn;
  if (word == "Off") return ComponentState::kOff;
  if (word == "NC") return ComponentState::kNotChanged;
  return std::nullopt;
}

std::optional<BOOL> YesNoWord(std::string_view word) {
  if (word == "Y") return TRUE;
  if (word == "N") return FALSE;
  return std::nullopt;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One to eight hex digits at `at`, as "%8X" reads them; none without a digit.
std::optional<DWORD> ReadHex(std::string_view text, size_t& at) {
  DWORD value = 0;
  size_t digits = 0;
  while (at < text.size() && digits < kMostHexDigits && HexDigit(text[at]) >= 0) {
    // Each digit shifts the value by four bits: "1A" gives 1, then 16 + 10 = 26. Eight digits just
    // fill the 32 bits of a DWORD, so nothing is shifted out.
    value = (value << 4) | static_cast<DWORD>(HexDigit(text[at]));
    ++at;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// "WM:" window ";" message. The window takes at most eight digits and must be
// followed by ";", so a longer handle is rejected rather than cut.
bool ApplyResultSwitch(std::string_view value, SetupState& state) {
  constexpr std::string_view kPrefix = "WM:";
  if (value.substr(0, kPrefix.size()) != kPrefix) return false;
  size_t at = kPrefix.size();
  const auto window = ReadHex(value, at);
  if (!window || at >= value.size() || value[at] != ';') return false;
  ++at;
  const auto message = ReadHex(value, at);
  if (!message) return false;
  // Both numbers are read before either is stored, so a refused value leaves the state as it was.
  // "WM:1A2B;400" gives window 0x1A2B and message 0x400.
  state.resultWindow = *window;
  state.resultMessage = *message;
  return true;
}

// One decimal number as scanf "%d" reads it (leading white space, a sign).
std::optional<std::int64_t> ReadDecimal(std::string_view text) {
  size_t at = text.find_first_not_of(" \t\r\n\v\f");
  if (at == std::string_view::npos) return std::nullopt;
  bool negative = false;
  // The index moves past the sign whichever it is; a sign with no digit after it is refused below.
  if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
  std::int64_t value = 0;
  size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at++] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    // 2147483647 passes and 2147483648 is refused, with either sign.
    if (value > 0x7FFFFFFF) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::string> Quoted(std::string_view value) {
  // The length test keeps a single quote mark from counting as both ends. Two quote marks alone
  // give an empty string, not a refusal.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  return std::string(value.substr(1, value.size() - 2));
}

// The target changes only when the word is known, so a refused switch keeps the earlier value.
bool ApplyStateSwitch(std::string_view value, ComponentState& target) {
  const auto state = StateWord(value);
  if (!state) return false;
  target = *state;
  return true;
}

bool ApplyYesNoSwitch(std::string_view value, BOOL& target) {
  const auto flag = YesNoWord(value);
  if (!flag) return false;
  target = *flag;
  return true;
}

bool ApplyToken(std::string_view token, std::string_view switches, SetupState& state, SetupLog& log) {
  const std::string_view names[] = {"/Act=",   "/KLP=",     "/Agt=",   "/IPXHop=", "/RepPM=",
                                    "/RepLF=", "/RepW2KLM=", "/Force=", "/Ret=",    "/Dir=",
                                    "/AN=",    "/PtP=",     "/Log="};
  // Each name ends in its only "=", so no name is the start of another and the order of the list
  // does not matter.
  for (const std::string_view name : names) {
    if (token.substr(0, name.size()) != name) continue;
    const std::string_view value = token.substr(name.size());
    if (name == "/Act=") {
      if (value == "In") state.action = SetupAction::kInstall;
      else if (value == "Ch") state.action = SetupAction::kChange;
      else if (value == "Un") state.action = SetupAction::kUninstall;
      else return false;
      return true;
    }
    if (name == "/KLP=") {
      // Set before the value is checked. CheckSwitchCombinations also runs after a refused parse,
      // and would otherwise report a malformed /KLP= as missing.
      state.providerSwitchGiven = TRUE;
      return ApplyProviderSwitch(value, state.requested);
    }
    if (name == "/Agt=") return ApplyStateSwitch(value, state.requested.agent);
    if (name == "/PtP=") return ApplyStateSwitch(value, state.requested.networkProvider);
    if (name == "/RepPM=") return ApplyYesNoSwitch(value, state.replacePortMonitor);
    if (name == "/RepLF=") return ApplyYesNoSwitch(value, state.replaceLanguageMonitor);
    if (name == "/RepW2KLM=") return ApplyYesNoSwitch(value, state.replaceW2kLanguageMonitor);
    if (name == "/Force=") return ApplyYesNoSwitch(value, state.force);
    if (name == "/IPXHop=") {
      const auto hops = ReadDecimal(value);
      // The range is 0 to 15, both included. A refused value leaves ipxHop as it was, and without
      // one no hop value is written.
      if (!hops || *hops < 0 || *hops > kMostIpxHops) return false;
      state.requested.ipxHop = static_cast<int>(*hops);
      return true;
    }
    if (name == "/Ret=") return ApplyResultSwitch(value, state);
    if (name == "/Dir=") {
      auto directory = Quoted(value);
      if (!directory) return false;
      state.dirSwitch = std::move(*directory);
      return true;
    }
    if (name == "/AN=") {
      // Callers pass the name in quotes, which are cut off unchecked; a value
      // too short to have them is refused.
      if (value.size() < 2) return false;
      // A value of just two characters gives an empty name, which CheckSwitchCombinations then
      // refuses for an install or uninstall.
      state.appName = std::string(value.substr(1, value.size() - 2));
      return true;
    }
    // "/Log="
    const auto path = Quoted(value);
    if (!path) return false;
    log.Open(*path);
    log.Write("linkinstall logging started.");
    log.Write("Startup parameters are:");
    // The whole switch string is logged, not just this token, so switches before and after /Log=
    // show too.
    log.Write("\t" + std::string(switches));
    return true;
  }
  return false;
}

void OpenLogByMarker(SetupLog& log) {
  char folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // GetTempPathA returns the size it needs when the buffer is too small, so a large length means
  // that folder holds no usable path.
  if (length == 0 || length >= sizeof folder) return;
  // The path from GetTempPathA ends in a backslash, so the file name is added directly.
  const std::string marker = std::string(folder) + std::string(kMarkerFile);
  // Only the marker's existence counts; its content is not read.
  if (GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  log.Open(std::string(folder) + std::string(kMarkerLog));
}

}  // namespace

bool ApplyProviderSwitch(std::string_view value, RequestedStates& requested) {
  auto& providers = requested.providers;
  if (value.substr(0, 2) == "A:") {
    const auto state = StateWord(value.substr(2));
    // This form sets all six components, kBase and kRoot included. An unknown word resets them all
    // to not changed before the switch is refused.
    providers.fill(state.value_or(ComponentState::kNotChanged));
    return state.has_value();
  }
  // OTH is looked for anywhere in the value and applied first, as the default that named items
  // then override. "IP:Off,OTH:On" turns all six on and then IP off, whatever the order of the
  // items. kBase and kRoot have no item of their own, so here only OTH sets them.
  if (value.find("OTH:On") != std::string_view::npos) {
    providers.fill(ComponentState::kOn);
  } else if (value.find("OTH:Off") != std::string_view::npos) {
    providers.fill(ComponentState::kOff);
  } else if (value.find("OTH:NC") != std::string_view::npos) {
    providers.fill(ComponentState::kNotChanged);
  }
  const struct {
    std::string_view prefix;
    int component;
  } items[] = {{"LPT:", kLpt}, {"IP:", kIp}, {"IPX:", kIpx}, {"SHR:", kShare}};
  size_t start = 0;
  // The bound includes the end so that an empty value or a trailing comma gives one last empty
  // item. For "IP:On", end is 5 and start becomes 6, which ends the loop.
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view item = value.substr(start, end - start);
    start = end + 1;
    // Empty items are skipped, as an empty value is.
    if (item.empty() || item.substr(0, 4) == "OTH:") continue;
    bool known = false;
    for (const auto& entry : items) {
      // The colon belongs to the prefix, so "IPX:On" does not match "IP:".
      if (item.substr(0, entry.prefix.size()) != entry.prefix) continue;
      const auto state = StateWord(item.substr(entry.prefix.size()));
      // Items before the bad one have already been stored and stay so.
      if (!state) return false;
      providers[entry.component] = *state;
      known = true;
      break;
    }
    if (!known) return false;
  }
  return true;
}

bool ParseSwitches(const std::vector<std::string>& tokens, std::string_view switches, SetupState& state,
                   SetupLog& log) {
  bool accepted = true;
  for (const std::string& token : tokens) {
    if (!ApplyToken(token, switches, state, log)) {
      accepted = false;
      break;
    }
  }
  // Done even after a refused token, and before the refusal is written, so that a log opened by
  // the marker can receive that line.
  OpenLogByMarker(log);
  if (!accepted) {
    log.Write("Invalid startup parameters #2.");
    state.errors.switches = TRUE;
  }
  return accepted;
}

}  // namespace linkinstall
