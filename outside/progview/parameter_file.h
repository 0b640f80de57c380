// The parameter file a printing program hands to the progress program: three
// lines, each "/<letter> \"<value>\"" ended by CR LF, naming the printer (P),
// the output (O) and the spooler job id (J, in decimal as "%d" writes it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace progview {

struct ProgressParameters {
  std::string printer;
  std::string output;
  DWORD job_id = 0;
};

constexpr std::size_t kMaxParameterFileBytes = 4096;
constexpr std::size_t kMaxParameterValueBytes = 259;

// The parameters of `text`, or nullopt with `error` in words. Lines come in
// the order P, O, J; a line may end in LF alone and the last one may lack its
// end; values hold no quote or control character and are not empty.
std::optional<ProgressParameters> ParseProgressParameters(std::string_view text, std::string& error);

}  // namespace progview
