// How a job's output name reaches the printer: a file (class 0), a local port
// (1) or a network path or redirected port (-1); and whether the output asks
// the user for a file.
#pragma once

#include <string>

#include "output/spool_io.h"

namespace jobkeep {

struct PortClassification {
  std::string output_name;
  int port_class = 0;
};

// Network paths are taken as they are, without asking the spooler; "FILE:" and
// names the spooler has no port for are files; a spooler port is local unless
// it is redirected to a network share.
PortClassification ClassifyPort(const char* output_name, CSpoolIoModule& io);

// A name of the form of a port ("LPT9:", "NE01:"): it ends in a colon and is
// neither "FILE:" nor a drive ("C:") nor a path. No file can be made under such
// a name, so when the spooler has no port of it the output cannot be opened.
bool HasPortForm(const std::string& output_name);

// "FILE" or "FILE:" in any case: the output goes to a file the user chooses.
bool IsOutputFileName(const char* output_name);

}  // namespace jobkeep
