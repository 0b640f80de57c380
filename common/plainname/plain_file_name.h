// Names read from a file and joined to a folder must name a file of that
// folder and nothing else.
#pragma once

#include <string_view>

namespace plainname {

// True for a name that the machine's path mapping takes as one file name in
// the folder it is joined to: no separator (`\` `/`), no byte the mapping
// refuses (below 32, `: < > " | ? *`), and something left once its trailing
// dots and blanks go (as the mapping drops them: `x.` names `x`, while `.`,
// `..`, `...` and `. .` would name the folder itself or its parent).
bool IsPlainFileName(std::string_view name);

}  // namespace plainname
