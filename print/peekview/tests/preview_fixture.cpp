/*
 * Prepares what each preview test runs on: the installed modules, a clock driver, the library
 * handle and a host whose job is set before a session starts. Start hands library and host to a
 * session, and Reload swaps the handle, so sessions from the old one have to be over first.
 */
#include "preview_fixture.h"

#include "platform/modules.h"
#include "platform/testing/installed_modules.h"

namespace peekview::testing {

std::string Latin1(const char* utf8) {
  std::string out;
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(utf8); *at != 0; ++at) {
    if (*at < 0x80) {
      out += static_cast<char>(*at);
    } else if ((*at & 0xE0) == 0xC0 && at[1] != 0) {
      // For é, C3 A9: 3 << 6 gives C0, and 29 from the second byte makes E9.
      out += static_cast<char>(((*at & 0x1F) << 6) | (at[1] & 0x3F));
      ++at;
    }
  }
  return out;
}

void PreviewTest::SetUp() {
  ::platform::testing::InstallBuiltModules();
  clock_ = std::make_unique<ClockDriver>();
  library_ = LoadLibraryA("peekview.dll");
  ASSERT_NE(library_, nullptr) << ::platform::LastModuleLoadError();
  host_.SetJob(3);
}

void PreviewTest::TearDown() {
  if (library_ != nullptr) FreeLibrary(library_);
  clock_.reset();
}

void PreviewTest::Reload() {
  if (library_ != nullptr) FreeLibrary(library_);
  library_ = LoadLibraryA("peekview.dll");
  ASSERT_NE(library_, nullptr) << ::platform::LastModuleLoadError();
}

std::unique_ptr<PreviewSession> PreviewTest::Start(DWORD flags) {
  return std::make_unique<PreviewSession>(library_, host_, flags);
}

}  // namespace peekview::testing
