// The box that the sound player and the version dialog show when the
// printer's driver key is not known yet.
#pragma once

namespace statwin {

// The box's text in code page 932, as the library has always carried it.
inline constexpr char kCommonKeyMissingText[] =
    "CommonKey\x82\xaa\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xc8\x82\xa2\x81I";

// The framework's message box with that text and an OK button.
void ShowCommonKeyMissing();

}  // namespace statwin
