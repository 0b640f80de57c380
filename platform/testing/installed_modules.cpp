#include "platform/testing/installed_modules.h"

#include <stdexcept>
#include <string>

#include "platform/modules.h"
#include "platform/testing/child_process.h"

namespace platform::testing {

void InstallBuiltModules() {
  std::string error;
  if (LinkModulesIntoSystemFolder(ModuleBuildFolder(), error) < 0)
    throw std::runtime_error("cannot install the built modules: " + error);
  // Programs built without the platform's test modules have no such folder.
  if (std::filesystem::is_directory(TestModuleBuildFolder()) &&
      LinkModulesIntoSystemFolder(TestModuleBuildFolder(), error) < 0)
    throw std::runtime_error("cannot install the test modules: " + error);
}

}  // namespace platform::testing
