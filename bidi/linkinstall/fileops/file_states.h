// Comparing a package file with the installed one, and testing whether a file
// is in use.
#pragma once

#include <string>

namespace linkinstall {

// 0 first newer; 1 same last-write time; 2 first older; 3 first missing,
// second present; 4 first present, second missing; 5 both missing.
int CompareFileTimes(const std::string& first, const std::string& second);

// 0 opens for exclusive reading and writing; 1 no such file; 2 in use by
// another opener; 3 any other failure.
int GetFileOpenState(const std::string& path);

}  // namespace linkinstall
