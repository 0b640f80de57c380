// The general route of FullWindowsPath, for the test that holds its fast
// route for paths already full and normal equal to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::internal {

// FullWindowsPath by parsing every path, normal or not.
std::optional<std::string> FullWindowsPathByParsing(std::string_view windows_path);

}  // namespace platform::internal
