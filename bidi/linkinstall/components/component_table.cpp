/*
 * Builds the table of components for the operating-system code, the one place where a slot gets
 * its concrete type. The typed accessors and the casts elsewhere depend on these choices.
 */
#include "components/component_table.h"

namespace linkinstall {

std::unique_ptr<ComponentTable> ComponentTable::Build(SetupState& state, const std::string& monswap_path) {
  // Codes 0 and 1 are the 9x family, 2 to 4 the NT family; anything else yields no table.
  if (state.osCode < 0 || state.osCode > 4) {
    state.errors.osUnsupported = TRUE;
    return nullptr;
  }
  const bool windows9x = state.osCode <= 1;
  auto table = std::unique_ptr<ComponentTable>(new ComponentTable);
  auto& slots = table->slots_;
  slots[kSlotBase] = std::make_unique<BaseComponent>();
  slots[kSlotRoot] = std::make_unique<PlainComponent>("ROOT", "");
  slots[kSlotLpt] = std::make_unique<LptComponent>(monswap_path);
  slots[kSlotIp] = std::make_unique<IpComponent>();
  slots[kSlotIpx] = std::make_unique<IpxComponent>();
  slots[kSlotShare] = std::make_unique<ShareComponent>();
  if (windows9x) {
    slots[kSlotAgent] = std::make_unique<Agent95Component>();
  } else {
    slots[kSlotAgent] = std::make_unique<AgentNtComponent>();
  }
  slots[kSlotPtp] = std::make_unique<PtpComponent>();
  slots[kSlotKlapi16] = std::make_unique<PlainComponent>("KLAPI16", "KLAPI16");
  // Codes 0 and 1 give "LPT95", 2 and 3 "LPTNT", and 4 "LPTW2K". The name is also what
  // ReadComponentSelection compares with the ini keys.
  const char* companion = windows9x ? "LPT95" : state.osCode == 4 ? "LPTW2K" : "LPTNT";
  slots[kSlotLptCompanion] = std::make_unique<PlainComponent>(companion, companion);
  return table;
}

}  // namespace linkinstall
