// The NetWare 16-bit helper's files: the parameter file's exact bytes and
// which block of an answer file answers for a queue.
#include <gtest/gtest.h>

#include "netware/helper_files.h"

namespace ipxlink {
namespace {

// Checks the text handed to the 16-bit helper and the reading of its answer. Going out, the queue
// path is put in quotes after "1 ", and an 0x1B byte goes before each quote inside it. Coming
// back, blocks are tried in order until one holds the queue's path, a server name and a port
// together.
TEST(ParameterFileTest, QuotesThePathAndMarksEachInnerQuote) {
  EXPECT_EQ(ParameterFileText("NW1\\QUEUE.SYS"), "1 \"NW1\\QUEUE.SYS\"");
  EXPECT_EQ(ParameterFileText("A\"B\"\""), std::string("1 \"A\x1B\"B\x1B\"\x1B\"\""));
  EXPECT_EQ(ParameterFileText(""), "1 \"\"");
}

struct AnswerCase {
  const char* sentence;
  const char* contents;
  bool answers;
  const char* server;
  std::uint32_t port;
};

// Port digits are hexadecimal: "0A 00" gives 10.
TEST(AnswerFileTest, TheFirstWholeBlockForTheQueueAnswers) {
  const AnswerCase cases[] = {
      {"the second block answers after one naming another queue",
       "{ QueuePath = \"NW1\\OTHER\" ServerName = \"PS0\" Port = \"01\" }\n"
       "{ QueuePath = \"NW1\\QUEUE\" ServerName = \"PSRV1\" Port = \"03\" }\n",
       true, "PSRV1", 3},
      {"the queue path is compared without regard to case", "{ QueuePath = \"nw1\\queue\" ServerName = \"PS\" Port = \"0A 00\" }",
       true, "PS", 10},
      {"a block without Port does not answer", "{ QueuePath = \"NW1\\QUEUE\" ServerName = \"PSRV1\" }", false, "", 0},
      {"keys found in one block do not carry into the next",
       "{ QueuePath = \"NW1\\QUEUE\" ServerName = \"PSRV1\" }{ Port = \"03\" QueuePath = \"NW1\\QUEUE\" }", false, "", 0},
      {"keys are compared with their case", "{ queuepath = \"NW1\\QUEUE\" ServerName = \"PSRV1\" Port = \"03\" }", false, "", 0},
      {"an empty file answers nothing", "", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    BlockFile file;
    // Opening succeeds even for an empty text, which is then a file without blocks.
    ASSERT_EQ(file.OpenText(c.contents), 1);
    LinkedPrintServer answer;
    EXPECT_EQ(ReadAnswerBlocks(file, "NW1\\QUEUE", &answer), c.answers);
    // Without an answer the result keeps its empty name and port 0, even where a block had already
    // given PSRV1.
    EXPECT_EQ(answer.server_name, c.server);
    EXPECT_EQ(answer.port, c.port);
  }
}

}  // namespace
}  // namespace ipxlink
