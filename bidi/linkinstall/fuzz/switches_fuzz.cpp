// The switch string through the tokeniser, the parser and the combination
// check, as phases 4 and 5 take it, and the word that results.
#include <cstddef>
#include <cstdint>
#include <string>

#include "logs/setup_log.h"
#include "setup/setup_state.h"
#include "switches/result_word.h"
#include "switches/switch_combinations.h"
#include "switches/switch_parser.h"
#include "switches/switch_tokeniser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace linkinstall;
  const std::string switches(reinterpret_cast<const char*>(data), size);
  // "/Log=" paths would create files anywhere; the log stays closed here.
  if (switches.find("/Log=") != std::string::npos) return 0;
  SetupState state;
  SetupLog log;
  const auto tokens = ParseSwitchString(switches);
  bool accepted = tokens.has_value();
  if (tokens) accepted = ParseSwitches(*tokens, switches, state, log);
  else state.errors.switches = TRUE;
  accepted = CheckSwitchCombinations(state, log) && accepted;
  const DWORD word = BuildResultWord(state.errors, {});
  // A rejected string never reports success, and an accepted one never the
  // switches error.
  if (accepted == ((word & SETUP_ERR_SWITCHES) != 0)) __builtin_trap();
  if (!accepted && (word & SETUP_OK) != 0) __builtin_trap();
  if (state.requested.ipxHop && (*state.requested.ipxHop < 0 || *state.requested.ipxHop > 15)) __builtin_trap();
  return 0;
}
