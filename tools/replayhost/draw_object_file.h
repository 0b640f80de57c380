// The draw-object file's records walked from its header to its end, so that
// a replay that fails names a file cut short or damaged in its record chain
// rather than a good file beside it.
#pragma once

#include <string>

namespace replayhost {

// Why the file's records do not fit it, naming the file and the byte where
// they stop fitting; empty when every record lies inside it (or when the file
// cannot be opened, which the engine reports itself).
std::string DrawObjectFileProblem(const std::string& path);

}  // namespace replayhost
