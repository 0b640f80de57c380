// Arbitrary text as a UI script: a rule list or a line-numbered error, nothing else.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ui/ui_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto script = platform::ui::ParseUiScript(text, error);
  if (!script && error.rfind("line ", 0) != 0) std::abort();
  if (script) {
    for (const auto& rule : script->rules)
      if (rule.kind == platform::ui::ScriptRule::Kind::dialog && rule.actions.empty()) std::abort();
  }
  return 0;
}
