// What a test puts where a program reads or writes a file, to see that a
// name that is not a file never hangs the program: a pipe that no program
// opens, or a link to a device that never ends. A call that would wait on
// one runs bounded.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace platform::testing {

enum class NotAFile { kPipe, kLinkToZero };
inline constexpr NotAFile kNotAFileKinds[] = {NotAFile::kPipe, NotAFile::kLinkToZero};

// "a pipe nobody opens" or "a link to /dev/zero".
const char* Describe(NotAFile kind);

// Puts the kind at path, in place of whatever was there; false when it could not.
bool PutNotAFile(const std::filesystem::path& path, NotAFile kind);

// Runs the call on a thread of its own and waits at most `limit` for it to
// return: false when it had not, so that the test fails instead of hanging.
// A call still waiting then is left waiting until the test program ends.
bool ReturnsWithin(std::chrono::milliseconds limit, const std::function<void()>& call);

}  // namespace platform::testing
