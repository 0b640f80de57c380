// ClassifyPort with arbitrary output names and spooler port lists: it never
// reads outside its texts, names with two leading backslashes never make it
// ask the spooler, and it gives a class of -1, 0 or 1.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "controller/port_classification.h"
#include "platform/machine_root.h"
#include "platform/network_connections.h"
#include "tests/scripted_spool.h"

// Input: NUL-separated texts: the output name, then the spooler's ports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    auto root = std::filesystem::temp_directory_path() / ("jobkeep-port-fuzz-" + std::to_string(std::random_device()()));
    platform::SetMachineRoot(root);
    platform::EnsureMachineRootLayout();
    platform::SetNetworkConnection("LPT2", "\\\\srv\\laser");
    return true;
  }();
  (void)ready;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t end = input.find('\0');
  const std::string name = input.substr(0, end);
  auto script = std::make_shared<jobkeep::testing::SpoolScript>();
  while (end != std::string::npos) {
    const std::size_t next = input.find('\0', end + 1);
    script->ports.push_back(input.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1));
    end = next;
  }
  jobkeep::testing::ScriptedSpool io(script);
  const jobkeep::PortClassification result = jobkeep::ClassifyPort(name.c_str(), io);
  if (result.port_class < -1 || result.port_class > 1) std::abort();
  if (name.starts_with("\\\\") && (script->enum_calls != 0 || result.port_class != -1)) std::abort();
  if (result.port_class == 1 && script->enum_calls == 0) std::abort();
  (void)jobkeep::IsOutputFileName(name.c_str());
  // A name refused as a port the spooler does not have is never a file.
  if (jobkeep::HasPortForm(result.output_name) && jobkeep::IsOutputFileName(result.output_name.c_str())) std::abort();
  return 0;
}
