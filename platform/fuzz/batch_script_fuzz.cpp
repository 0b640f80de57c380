// The command processor's batch reader over arbitrary text, then a bounded
// run against a machine of names: one command per line, nothing but the
// known kinds, an invalid line carries no path or label, and a run ends with
// 0 or 1.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/batch_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto commands = platform::ParseBatch(text);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  if (commands.size() != lines) __builtin_trap();
  using Kind = platform::BatchCommand::Kind;
  for (const auto& command : commands) {
    if (command.kind == Kind::kInvalid && (!command.path.empty() || !command.label.empty())) __builtin_trap();
    if ((command.kind == Kind::kDelete || command.kind == Kind::kRemoveDirectory ||
         command.kind == Kind::kGotoIfExists) && command.path.empty())
      __builtin_trap();
    if ((command.kind == Kind::kGoto || command.kind == Kind::kGotoIfExists || command.kind == Kind::kLabel) &&
        command.label.empty())
      __builtin_trap();
  }
  std::set<std::string> present = {"a", "C:\\x"};
  platform::BatchActions actions;
  int checks = 0;
  actions.exists = [&](const std::string& path) { return ++checks % 7 != 0 && present.count(path) > 0; };
  actions.delete_file = [&](const std::string& path) { present.erase(path); };
  actions.remove_directory = [](const std::string&) {};
  actions.wait_before_backward_jump = [] {};
  const int code = platform::RunBatch(commands, actions, 10000);
  if (code != 0 && code != 1) __builtin_trap();
  return 0;
}
