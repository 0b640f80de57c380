#pragma once
// The scripted answers of a QNPC print server, shared by the discovery benchmarks.

#include <string>

namespace ipxlink::bench {

// A QNPC print server's answers (the maker's header with the request's letter
// in lower case): its address, the port pairs (2,1) and (2,2), the NetWare
// mode, the print server and each port's status.
inline std::string QnpcServerAnswers() {
  auto zeros = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += " 00";
    return text;
  };
  std::string text;
  text += "answer 8060 \"QUARN\" \"Q\" 00 00 00 10 = \"QUARN\" \"q\" 00 00 00 10 00 00 00 0D" + zeros(9) + " C0 00 02 28\n";
  text += "answer 8060 \"QUARN\" \"Q\" 00 00 00 01 = \"QUARN\" \"q\" 00 00 00 00 00 00 00 04 02 01 02 02\n";
  text += "answer 8060 \"QUARN\" \"Q\" 01 00 00 20 = \"QUARN\" \"q\" 01 00 00 20 00 00 00 3C 01" + zeros(59) + "\n";
  text += "answer 8060 \"QUARN\" \"Q\" 01 00 00 22 = \"QUARN\" \"q\" 01 00 00 22 00 00 00 32 00 \"PSERVER\"" + zeros(41) +
          " 04\n";
  for (const char* port : {"01", "02"}) {
    text += std::string("answer 8060 \"QUARN\" \"C\" 02 ") + port + " 00 13 = \"QUARN\" \"c\" 02 " + port +
            " 00 13 00 00 00 13 00 41 00 0F \"@BDC ST\" 0D 0A \"ST:04;\"\n";
  }
  return text;
}

}  // namespace ipxlink::bench
