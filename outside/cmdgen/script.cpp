/*
 * Reads settings that force results from the generator's entries, and appends lines to its call
 * log. Load fills the mode and two tables from the ini file; ForcedResult counts an entry's calls
 * and looks them up. A missing file leaves the defaults.
 */
#include "script.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/machine_root.h"
#include "platform/profile_document.h"

namespace cmdgen {
namespace {

std::optional<long> ParseNumber(const std::string& text) {
  long value = 0;
  // The whole text must be a number: "5x" and an empty value are both refused.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Script Script::Load() {
  Script script;
  std::ifstream file(platform::StateFolder() / "cmdgen.ini", std::ios::binary);
  if (!file) return script;
  std::stringstream bytes;
  bytes << file.rdbuf();
  auto document = platform::ProfileDocument::Parse(bytes.str());
  if (auto mode = document.Value("cmdgen", "mode")) {
    if (*mode == "checksums") script.mode = StreamMode::kChecksums;
    else if (*mode != "planes") script.error = "unknown mode \"" + *mode + "\"";
  }
  auto read_section = [&](const char* section, auto store) {
    auto keys = document.KeyNames(section);
    if (!keys) return;
    for (const auto& key : *keys) {
      auto value = ParseNumber(document.Value(section, key).value_or(""));
      if (!value) script.error = "value of " + key + " in [" + section + "] is not a number";
      else store(key, *value);
    }
  };
  read_section("results", [&](const std::string& key, long v) { script.results_[key] = static_cast<int>(v); });
  read_section("fail", [&](const std::string& key, long v) { script.fail_at_[key] = v; });
  return script;
}

std::optional<int> Script::ForcedResult(const std::string& entry) {
  // Counted before the lookups, so forced calls count too.
  long call = ++calls_[entry];
  // Takes precedence over a fixed result: with fail 3 and result 5, calls give 5, 5, 1, 5.
  if (auto fail = fail_at_.find(entry); fail != fail_at_.end() && fail->second == call) return 1;
  if (auto forced = results_.find(entry); forced != results_.end()) return forced->second;
  return std::nullopt;
}

void LogCall(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::error_code ec;
  // The error code overload keeps a failure here from throwing.
  std::filesystem::create_directories(platform::StateFolder(), ec);
  std::ofstream(platform::StateFolder() / "cmdgen-calls.log", std::ios::app) << line << '\n';
}

}  // namespace cmdgen
