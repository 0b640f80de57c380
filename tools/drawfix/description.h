// The text form of a recorded job: one record per line, read into a
// draw-object file and draw-command pages. The form is documented in
// kDescriptionForm (also the tool's usage text).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drawfix/run_coding.h"

namespace drawfix {

extern const char kDescriptionForm[];
constexpr std::string_view kObjectFileName = "objects.drawobj";
constexpr std::string_view kFirstPageName = "page1.drawcmd";

// A fault in a description, with the line it stands on (1-based).
class DescriptionError : public std::runtime_error {
 public:
  DescriptionError(int line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

struct DescribedJob {
  std::vector<std::pair<std::string, Bytes>> pages;  // file name, draw-command file
  Bytes objects;
};

// Reads a whole description; throws DescriptionError on the first fault.
DescribedJob ReadDescription(std::string_view text);

}  // namespace drawfix
