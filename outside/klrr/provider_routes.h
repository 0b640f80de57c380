// The providers the router loads at start: each route "KLP01".."KLP99" names
// a subkey of the provider key whose "Path" is the provider library; it is
// loaded and its "KLPGetProviderInfo" bound, and each step is logged. The
// router calls none of the provider's operations.
#pragma once

#include <vector>

#include "platform/win_types.h"

namespace klrr {

class ProviderRoutes {
 public:
  ProviderRoutes();
  ~ProviderRoutes();
  ProviderRoutes(const ProviderRoutes&) = delete;
  ProviderRoutes& operator=(const ProviderRoutes&) = delete;

 private:
  std::vector<HMODULE> modules_;
};

}  // namespace klrr
