// CEllipsisStatic: a static text that shortens its text with "..." so that it
// fits the control's client width.
#pragma once

#include <functional>
#include <string>

#include "platform/framework/controls.h"

namespace statwin {

class CEllipsisStatic : public CStatic {
 public:
  void SetTextEllipsis(LPCSTR text);
};

// The text as it fits `client_width` by `measure` (widths grow with the
// prefix): unchanged when it is narrower, else its longest prefix, cut at a
// character boundary of the code page, that with "..." is narrower, and
// "..." alone when none is.
std::string FitWithEllipsis(const std::string& text, int client_width,
                            const std::function<int(const std::string&)>& measure);
// The same with a measure of the first `length` bytes at `text`.
using PrefixMeasure = std::function<int(const char* text, std::size_t length)>;
std::string FitWithEllipsis(const std::string& text, int client_width, const PrefixMeasure& measure);

}  // namespace statwin
