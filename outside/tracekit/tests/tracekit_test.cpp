/*
 * Drives a loaded trace binding, and one whose library is absent, then compares the whole log
 * file, so an extra or missing line fails too.
 */
#include "common/tracekit/tracekit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/tracekit/trace_log.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace {

// A log that was never created reads as an empty string, which the dropped-calls test relies on.
std::string ReadLog() {
  std::ifstream in(platform::StateFolder() / "trace" / (tracekit::ProgramName() + ".log"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TracekitTest, TracesAndDumpsLandInTheProgramsLogThroughTheBinding) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  tracekit::TraceBinding binding;
  ASSERT_TRUE(binding.loaded());
  binding.trace()(3, "agent.cpp", 42, "Wardex??.exe, DLL回答ｷｭｰ[%X]", 0x2Au);
  unsigned char bytes[17];
  // The last value, 16 * 16 + 1 = 257, narrows to 0x01. Being the seventeenth byte, it starts a
  // second row, still tagged dump.cpp:7.
  for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>(i * 16 + 1);
  binding.Dump(1, "dump.cpp", 7, bytes, sizeof bytes);
  // A zero length writes no row at all, so no dump.cpp:8 line is expected.
  binding.Dump(1, "dump.cpp", 8, bytes, 0);
  EXPECT_EQ(ReadLog(),
            "3 agent.cpp:42 Wardex??.exe, DLL回答ｷｭｰ[2A]\n"
            "1 dump.cpp:7 01 11 21 31 41 51 61 71 81 91 a1 b1 c1 d1 e1 f1\n"
            "1 dump.cpp:7 01\n");
}

TEST(TracekitTest, WithoutTheLibraryTheCallsAreDropped) {
  platform::testing::ScopedMachineRoot root;
  tracekit::TraceBinding binding;
  EXPECT_FALSE(binding.loaded());
  KLTRACE(binding, 1, "test", "dropped %d", 1);
  binding.Dump(1, "x", 1, "ab", 2);
  EXPECT_EQ(ReadLog(), "");
}

}  // namespace
