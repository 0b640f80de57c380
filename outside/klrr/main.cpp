// KLRR.EXE, the request router stand-in. No arguments: it serves the machine
// root's router queues until "KLRREXE_ExitRequest" or "KLRREXE_ExitEvent" is
// signalled, as state/klrr/script.ini directs.
#include <cstdio>
#include <string>

#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "provider_routes.h"
#include "router.h"
#include "router_script.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "KLRR: takes no arguments (error 87, ERROR_INVALID_PARAMETER)\n");
    return 2;
  }
  return toolsupport::RunTool("KLRR", [] {
    if (!toolsupport::MachineRootServes("KLRR", toolsupport::kNeedsMachine)) return 1;
    klrr::RouterScript script;
    std::string error;
    if (!klrr::ReadRouterScript(klrr::RouterFolder() / "script.ini", script, error)) {
      std::fprintf(stderr, "KLRR: %s (error 13, ERROR_INVALID_DATA)\n", error.c_str());
      return 2;
    }
    klrr::ProviderRoutes providers;
    klrr::Router router(std::move(script));
    return router.Run();
  });
}
