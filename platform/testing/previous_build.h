// What a build before the present one left in a machine root, written
// directly, for tests of a root that the present build takes up.
#pragma once

#include <filesystem>

#include "platform/win_types.h"

namespace platform::testing {

// The job's current attempt in its port file as a build before attempt
// marks recorded it: its row's mark column at its default ("no mark"). The
// file's own mark is the test's to remove. True when the row was written.
bool RecordAttemptAsUnmarked(const std::filesystem::path& root, DWORD job);

}  // namespace platform::testing
