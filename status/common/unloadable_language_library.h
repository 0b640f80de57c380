// Why a status window that vigilhub was asked for did not open, for a person
// at a shell: the window's library ends without a word when the model's
// language library, which vigilhub found to exist, does not load (an empty
// or damaged file, say).
#pragma once

#include <string_view>

#include "platform/win_types.h"

namespace status {

// When the model's language library (its profile's ResDll) does not load,
// writes "<program>: the language library '<path>' of the model '<model>'
// cannot be loaded (<why>): no window" on standard error and answers true;
// false when it loads or the profile names none.
bool TellShellOfUnloadableLanguageLibrary(std::string_view program, LPCSTR driver, LPCSTR model);

}  // namespace status
