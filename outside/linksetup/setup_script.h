// What linksetup does, as the machine root's state/linksetup.ini says:
//
//   [linksetup]
//   answer = post        ; post (the default): the result word is posted;
//                        ; never: the work is done but nothing is posted;
//                        ; exit: the program ends at once and does nothing
//   result = 0x200001    ; the result word (default 0x1, success)
//   delay = 500          ; milliseconds before the work (default 0)
//   routes = LPT iplink IPX   ; the request router's routes added first
//
// Without the file every value takes its default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linksetup {

enum class Answer { kPost, kNever, kExit };

struct SetupScript {
  Answer answer = Answer::kPost;
  std::uint32_t result = 0x1;
  std::uint32_t delay_ms = 0;
  std::vector<std::string> routes;
};

// False with the offending line in words when a value is not understood.
bool ReadSetupScript(SetupScript& script, std::string& error);

}  // namespace linksetup
