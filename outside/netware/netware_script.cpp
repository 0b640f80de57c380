/*
 * Turns the text of state/netware.ini into typed answers and reads the helper's parameter text.
 * ReadNetWareScript fills the fixed settings, while FindQueue looks up one queue's line and hands
 * it to ParseQueueAnswer. The file is read again at each call and nothing is cached. Functions
 * that take an error text return false only for a value that is present but malformed.
 */
#include "netware_script.h"

#include <cstdlib>

#include "platform/machine_root.h"
#include "platform/profile.h"

namespace netware {
namespace {

std::filesystem::path ScriptFile() { return platform::StateFolder() / "netware.ini"; }

// Base 0 lets strtoll take decimal, 0x hexadecimal and leading-zero octal: 0x8801 gives 34817, 010
// gives 8. A number too big for long long comes back as its limit, which the 32-bit range test
// refuses. On failure value is left as it was.
bool ReadSigned(const std::string& text, std::int32_t& value) {
  if (text.empty() || text[0] == ' ') return false;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// An absent or empty value keeps what the caller's script holds, normally the default. After
// false, the settings read earlier have already been stored.
bool ReadNetWareScript(NetWareScript& script, std::string& error) {
  const auto file = ScriptFile();
  if (auto init = platform::ReadProfileValue(file, "calwin32", "init"); init && !init->empty()) {
    if (!ReadSigned(*init, script.calls_init_result)) {
      error = "[calwin32] init = '" + *init + "' is not a 32-bit number";
      return false;
    }
  }
  if (auto result = platform::ReadProfileValue(file, "nwhelper", "result"); result && !result->empty()) {
    if (!ReadSigned(*result, script.nwhelper_result)) {
      error = "[nwhelper] result = '" + *result + "' is not a 32-bit number";
      return false;
    }
  }
  if (auto mode = platform::ReadProfileValue(file, "nw16helper", "mode"); mode && !mode->empty()) {
    if (*mode == "answer") script.helper_mode = HelperMode::kAnswer;
    else if (*mode == "blocks") script.helper_mode = HelperMode::kBlocks;
    else if (*mode == "nofile") script.helper_mode = HelperMode::kNoFile;
    else if (*mode == "hang") script.helper_mode = HelperMode::kHang;
    else {
      error = "[nw16helper] mode = '" + *mode + "' is not answer, blocks, nofile or hang";
      return false;
    }
  }
  if (auto blocks = platform::ReadProfileValue(file, "nw16helper", "blocks")) script.blocks = *blocks;
  return true;
}

bool ParseQueueAnswer(std::string_view text, QueueAnswer& answer) {
  // Splitting at the last comma lets a server name hold commas: "PS, WITH, COMMAS,0xFF" gives "PS,
  // WITH, COMMAS" and 255.
  const std::size_t comma = text.rfind(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view name = Trimmed(text.substr(0, comma));
  const std::string port(Trimmed(text.substr(comma + 1)));
  std::int32_t number = 0;
  if (name.empty() || !ReadSigned(port, number) || number < 0 || number > 255) return false;
  answer.server_name = std::string(name);
  answer.port = static_cast<std::uint32_t>(number);
  return true;
}

bool FindQueue(std::string_view queue_path, std::optional<QueueAnswer>& answer, std::string& error) {
  answer.reset();
  const auto line = platform::ReadProfileValue(ScriptFile(), "queues", queue_path);
  // An unlisted queue is a success with an empty answer, so callers must test both the result and
  // the answer.
  if (!line) return true;
  QueueAnswer found;
  if (!ParseQueueAnswer(*line, found)) {
    error = "[queues] " + std::string(queue_path) + " = '" + *line + "' is not a name and a port up to 255";
    return false;
  }
  answer = std::move(found);
  return true;
}

std::optional<std::string> QueuePathOfParameterText(std::string_view text) {
  // The least size of 4 stops one quote from serving as both the opening and the closing one, and
  // keeps size() - 4 from wrapping below zero.
  if (text.size() < 4 || text.substr(0, 3) != "1 \"" || text.back() != '"') return std::nullopt;
  const std::string_view quoted = text.substr(3, text.size() - 4);
  std::string path;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '"') return std::nullopt;  // an inner quote must be marked
    // Skips the mark so that the line below adds the quote itself. A 1B before anything else, or
    // at the end, is kept.
    if (quoted[i] == '\x1B' && i + 1 < quoted.size() && quoted[i + 1] == '"') ++i;
    path += quoted[i];
  }
  return path;
}

}  // namespace netware
