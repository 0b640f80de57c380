#include "replay_fixture.h"

#include <fstream>

#include "platform/exports.h"
#include "status/thread_status.h"

namespace replaycore::testing {

namespace {

// The test program links the engine's code directly, so it attaches it as the
// loader attaches the module: one thread-local index for the process.
class EngineAttachment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(ReplayDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr)); }
  void TearDown() override { ReplayDllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }
};

[[maybe_unused]] ::testing::Environment* const g_attachment =
    ::testing::AddGlobalTestEnvironment(new EngineAttachment);

}  // namespace

std::filesystem::path MachineRootTest::HostPath(const std::string& name) const {
  return root_.path() / "drive_c" / name;
}

std::string MachineRootTest::WriteFile(const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(root_.path() / "drive_c");
  std::ofstream out(HostPath(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return "C:\\" + name;
}

int LastStatus() { return GetLastStatus(); }

}  // namespace replaycore::testing
