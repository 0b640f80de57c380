// The command: strict arguments, errors in words with a non-zero exit, and
// files equal to what the library writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "drawfix/broken_files.h"
#include "drawfix/description.h"
#include "drawfix/samples.h"
#include "platform/testing/child_process.h"

namespace drawfix {
namespace {

namespace fs = std::filesystem;
using platform::testing::RunProgram;

fs::path Tool() {
  // Programs of the tools land in the build's bin folder, beside modules/.
  return platform::testing::ModuleBuildFolder().parent_path() / "bin" / "drawfix";
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The default-constructed iterator marks the end of the stream. A file that cannot be opened
  // gives empty Bytes, so comparing with the expected content reports it.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class Tool : public ::testing::Test {
 protected:
  // Each test has a fixture of its own and so a root of its own; files written by one test are not
  // seen by the next.
  platform::testing::ScopedMachineRoot root_;
  fs::path Folder() const { return root_.path() / "jobs"; }
};

TEST_F(Tool, WrongArgumentsShowTheUsageAndTheDescriptionForm) {
  // The first element spells out its type so that the braced list has one to deduce; the others
  // convert to it. The cases are no command, too few arguments, too many arguments and an unknown
  // command.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"write", "x"}, {"sample", "demo", "a", "b"}, {"draw", "a", "b"}}) {
    // Inside a fixture, plain Tool is the class, so the function that gives the program's path
    // needs its namespace.
    const auto run = RunProgram(::drawfix::Tool(), args);
    // Exit code 2 stands for wrong usage, while a well-formed command that fails gives 1, as the
    // tests below expect.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.output.find("usage: drawfix write"), std::string::npos);
    EXPECT_NE(run.output.find("pixelrect from=X,Y to=X,Y"), std::string::npos);
  }
}

TEST_F(Tool, SampleWritesTheLibrarysJob) {
  const auto run = RunProgram(::drawfix::Tool(), {"sample", "every-kind", Folder().string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const RecordedJob job = EveryKindJob();
  // The files take the sample's name as their stem, and both must equal the library's bytes
  // exactly.
  EXPECT_EQ(ReadFile(Folder() / "every-kind.drawcmd"), job.page);
  EXPECT_EQ(ReadFile(Folder() / "every-kind.drawobj"), job.objects);
  const auto unknown = RunProgram(::drawfix::Tool(), {"sample", "everything", Folder().string()});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.output.find("no sample named \"everything\""), std::string::npos);
}

TEST_F(Tool, WriteTurnsADescriptionIntoFilesOrNamesTheBadLine) {
  // The description files are written straight into the root, so it has to exist before the
  // streams open.
  fs::create_directories(root_.path());
  const fs::path good = root_.path() / "good.txt", bad = root_.path() / "bad.txt";
  const std::string text = "pen name=p\npage file=one.drawcmd\nstate pen=p\nreset\n";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // program is started.
  std::ofstream(good) << text;
  std::ofstream(bad) << "pixel at=0,0\n\npixel at=zero,0\n";
  const auto run = RunProgram(::drawfix::Tool(), {"write", good.string(), Folder().string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // The same text goes through the library, which supplies the expected bytes for both the page
  // and the object file.
  const DescribedJob job = ReadDescription(text);
  EXPECT_EQ(ReadFile(Folder() / "one.drawcmd"), job.pages.at(0).second);
  EXPECT_EQ(ReadFile(Folder() / kObjectFileName), job.objects);

  const auto refused = RunProgram(::drawfix::Tool(), {"write", bad.string(), (root_.path() / "other").string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.output.find("bad.txt, line 3: at: \"zero\" is not a number"), std::string::npos) << refused.output;
  // A refused description must leave nothing behind, not even the output folder, so the text has
  // to be read in full before the folder is created.
  EXPECT_FALSE(fs::exists(root_.path() / "other"));

  const auto missing = RunProgram(::drawfix::Tool(), {"write", (root_.path() / "none.txt").string(), Folder().string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("cannot read"), std::string::npos);
}

TEST_F(Tool, AFolderThatIsAFileIsRefused) {
  fs::create_directories(root_.path());
  // A plain file occupies the path where the tool would need a folder.
  std::ofstream(root_.path() / "plain") << "x";
  const auto run = RunProgram(::drawfix::Tool(), {"sample", "demo", (root_.path() / "plain").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("cannot create the folder"), std::string::npos) << run.output;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each pass cuts at a newline and resumes one past it, so "a\nb\n" gives "a" and "b". Text after
  // the last newline is not returned.
  for (std::size_t stop; (stop = text.find('\n', start)) != std::string::npos; start = stop + 1)
    lines.push_back(text.substr(start, stop - start));
  return lines;
}

TEST_F(Tool, DumpListsEveryRecordAsTheEnginesStoreServesIt) {
  const auto sample = RunProgram(::drawfix::Tool(), {"sample", "every-kind", (root_.path() / "drive_c").string()});
  ASSERT_EQ(sample.exit_code, 0) << sample.output;
  const auto run = RunProgram(::drawfix::Tool(),
                              {"dump", "C:\\every-kind.drawcmd", "--objects", "C:\\every-kind.drawobj"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const auto lines = Lines(run.output);
  // One heading and 31 records make at least 32 lines; asserting it first also keeps lines[0]
  // valid.
  ASSERT_GE(lines.size(), 32u);
  EXPECT_EQ(lines[0], "C:\\every-kind.drawcmd: 31 records");
  // The writer's pixel rectangle with x1 > x2, read back by the engine.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           // The corners are given right to left and bottom to top, yet the bounds
                           // come out ordered, with one added to the far edges: 240 and 80 become
                           // 241 and 81.
                           return l.find(" 2/1 bounds 210,70,241,81 kind 7: pixels 240,80 to 210,70") != std::string::npos;
                         }),
            lines.end());
  // A 4/1 record shows the image of the 4/0 record it names.
  const auto crc_of = [&](const std::string& prefix) {
    // Takes the first line holding the prefix and keeps the text from its last "crc " on, so the
    // differing bounds of the two records do not enter the comparison.
    for (const auto& l : lines)
      if (l.find(prefix) != std::string::npos) return l.substr(l.rfind("crc "));
    return std::string("missing");
  };
  EXPECT_EQ(crc_of("4/0 bounds 10,120,90,160"), crc_of("4/1 bounds 130,120,170,140"));
  EXPECT_NE(run.output.find("every-kind.drawobj: 1 pen, 3 brushes named"), std::string::npos);
  // 58 is the object's offset in the file: the 12-byte header, a pen of 4 + 10 bytes and two
  // brushes of 4 + 12 bytes come before it.
  EXPECT_NE(run.output.find("@58 pattern brush, 68 bytes, 8x8 1 bit"), std::string::npos);
}

TEST_F(Tool, DumpReportsTheEnginesErrorInWords) {
  fs::create_directories(root_.path() / "drive_c");
  // Picks one page out of the library's set of broken ones by name and stores it where
  // C:\broken.drawcmd will find it.
  for (const BrokenPage& page : BrokenPages())
    if (page.name == "class-six") {
      // Binary mode keeps the bytes as they are; a text stream may translate newline bytes on some
      // platforms.
      std::ofstream out(root_.path() / "drive_c" / "broken.drawcmd", std::ios::binary);
      out.write(reinterpret_cast<const char*>(page.page.data()), static_cast<std::streamsize>(page.page.size()));
    }
  const auto broken = RunProgram(::drawfix::Tool(), {"dump", "C:\\broken.drawcmd"});
  EXPECT_EQ(broken.exit_code, 1);
  // The step, the file, the engine's message and its status named and explained.
  EXPECT_NE(broken.output.find("of the page 'C:\\broken.drawcmd' failed: Out of range. status 404 (failure: "),
            std::string::npos)
      << broken.output;
  // A page that cannot be opened fails at an earlier step than a broken one, so the step named and
  // the status differ: 100 here, 404 above.
  const auto missing = RunProgram(::drawfix::Tool(), {"dump", "C:\\missing.drawcmd"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("opening the page 'C:\\missing.drawcmd' failed: Invalid handle. status 100 (invalid "
                                "handle: a library, event or file could not be opened); cannot open it: not found "
                                "(error 2)"),
            std::string::npos)
      << missing.output;
  // An option that is nearly right, --object for --objects, counts as wrong usage and exits with 2
  // even though the page exists.
  EXPECT_EQ(RunProgram(::drawfix::Tool(), {"dump", "C:\\broken.drawcmd", "--object", "x"}).exit_code, 2);
}

}  // namespace
}  // namespace drawfix
