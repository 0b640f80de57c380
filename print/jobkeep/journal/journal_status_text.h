// A journal's status in words, for the messages of the program and the tools
// that refuse a file which is no journal.
#pragma once

#include <string>

namespace jobkeep {

// "<meaning> (journal status N)".
std::string JournalStatusText(int status);

}  // namespace jobkeep
