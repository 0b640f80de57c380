// Registry key paths and value names between the UTF-8 shell and the
// registry, which keeps them in the machine's code page (1252, or 932 for a
// Japanese locale) as the system's programs write them, the way printer
// names are kept. Value data is never converted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine_tool {

// The forms a typed name may be stored under, in the order they are looked
// up: its code-page form, then the bytes as given where they differ, so keys
// and values stored with UTF-8 bytes (or named in the code page) stay
// reachable. A name that is no UTF-8, or that the code page cannot hold, has
// only the bytes as given.
std::vector<std::string> StoredForms(std::string_view typed);

// The code-page form of a key path or value name about to be created;
// nullopt with words in `error` when it is no UTF-8 or the code page cannot
// hold one of its letters. `what` starts those words ("its name").
std::optional<std::string> NewStoredName(std::string_view typed, std::string_view what, std::string& error);

// A stored key path for a terminal, in UTF-8, control bytes escaped.
std::string ShownKeyPath(std::string_view stored);
// A stored value name for a terminal: "@" for the default value, else
// quoted, in UTF-8, with its quotes, backslashes and control bytes escaped.
std::string ShownValueName(std::string_view stored);
// A value name as typed, for a message: "@" for the default value, else quoted.
std::string TypedValueName(std::string_view typed);

}  // namespace machine_tool
