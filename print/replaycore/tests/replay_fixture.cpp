/*
 * Sets up what the engine's tests run in: the engine attached for the whole process, and a drive
 * C: to hold their files. PreparedMachine runs its tools one after another and keeps the first
 * failure as text, so a caller can chain the steps and look at error() once at the end.
 */
#include "replay_fixture.h"

#include <fstream>

#include "platform/exports.h"
#include "platform/machine_root.h"
#include "platform/testing/installed_modules.h"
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

// Initialising this variable registers the environment before the tests run. googletest takes
// ownership of it, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_attachment =
    ::testing::AddGlobalTestEnvironment(new EngineAttachment);

}  // namespace

std::filesystem::path MachineRootTest::HostPath(const std::string& name) const {
  return root_.path() / "drive_c" / name;
}

std::string MachineRootTest::WriteFile(const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(root_.path() / "drive_c");
  // Truncation lets a test write the same name repeatedly without keeping the tail of a longer
  // file. The stream closes on return, so the bytes are written out before the caller opens the
  // path.
  std::ofstream out(HostPath(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return "C:\\" + name;
}

PreparedMachine::PreparedMachine() {
  try {
    platform::testing::InstallBuiltModules();
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

void PreparedMachine::Run(const std::string& tool, const std::vector<std::string>& args) {
  // After a failure the later steps are skipped, so error_ keeps the cause and not its
  // consequences.
  if (!error_.empty()) return;
  auto run = platform::testing::RunProgram(platform::testing::ToolBuildPath(tool), args);
  if (run.exit_code != 0) error_ = tool + " " + (args.empty() ? "" : args.front()) + ": " + run.output;
}

void PreparedMachine::AddDemoJob() {
  Run("demomachine", {"install"});
  Run("demomachine", {"sheet", "sheet.prp"});
  std::filesystem::create_directories(platform::DriveFolder('C') / "demo");
  Run("drawfix", {"sample", "demo", (platform::DriveFolder('C') / "demo").string()});
}

void PreparedMachine::CopyInto(const std::filesystem::path& root) const {
  namespace fs = std::filesystem;
  fs::copy(root_.path(), root, fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
}

int LastStatus() { return GetLastStatus(); }

}  // namespace replaycore::testing
