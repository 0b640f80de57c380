// What the framework's entry knows of the program it starts, stated by each
// program built on the framework beside its application object. The entry
// looks at the machine root before the application's first call into the
// platform, and ends the program in words where there is no machine or where
// memory runs out, instead of laying a machine out or aborting.
#pragma once

namespace framework {

struct FrameworkProgram {
  const char* name;    // the word its lines on standard error begin with
  int refused_status;  // its exit status when it ends so: where there is no machine, or memory ran out
  bool answers_help;   // "--help" or "-h" goes through to the application, which answers it without a machine
};

// Defined by each program built on the framework: one without it does not link.
extern const FrameworkProgram kFrameworkProgram;

}  // namespace framework
