// Version texts of the package ("1.05"): one digit, a point, digits.
#pragma once

#include <string_view>

namespace linkinstall {

bool IsVersionString(std::string_view text);

// 0 a is newer; 1 equal; 2 a is older; 3 one of them is not a version text.
// Characters are compared, not numbers: 1.10 is older than 1.9.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace linkinstall
