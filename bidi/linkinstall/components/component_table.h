// The ten components of one run, in slot order.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "components/component_kinds.h"

namespace linkinstall {

enum ComponentSlot : int {
  kSlotBase = 0,
  kSlotRoot = 1,
  kSlotLpt = 2,
  kSlotIp = 3,
  kSlotIpx = 4,
  kSlotShare = 5,
  kSlotAgent = 6,
  kSlotPtp = 7,
  kSlotKlapi16 = 8,
  kSlotLptCompanion = 9,
};
constexpr int kComponentCount = 10;

class ComponentTable {
 public:
  // The table for the operating-system code; osUnsupported and none when no
  // entry fits it. monswap_path is where the LPT component loads its library.
  static std::unique_ptr<ComponentTable> Build(SetupState& state, const std::string& monswap_path);

  SetupComponent& at(int slot) { return *slots_[slot]; }
  const SetupComponent& at(int slot) const { return *slots_[slot]; }
  IpxComponent& ipx() { return static_cast<IpxComponent&>(at(kSlotIpx)); }
  PtpComponent& ptp() { return static_cast<PtpComponent&>(at(kSlotPtp)); }

 private:
  std::array<std::unique_ptr<SetupComponent>, kComponentCount> slots_;
};

}  // namespace linkinstall
