// The command: strict arguments, errors in words with a non-zero exit, and
// files equal to what the library writes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class Tool : public ::testing::Test {
 protected:
  platform::testing::ScopedMachineRoot root_;
  fs::path Folder() const { return root_.path() / "jobs"; }
};

TEST_F(Tool, WrongArgumentsShowTheUsageAndTheDescriptionForm) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"write", "x"}, {"sample", "demo", "a", "b"}, {"draw", "a", "b"}}) {
    const auto run = RunProgram(::drawfix::Tool(), args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.output.find("usage: drawfix write"), std::string::npos);
    EXPECT_NE(run.output.find("pixelrect from=X,Y to=X,Y"), std::string::npos);
  }
}

TEST_F(Tool, SampleWritesTheLibrarysJob) {
  const auto run = RunProgram(::drawfix::Tool(), {"sample", "every-kind", Folder().string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const RecordedJob job = EveryKindJob();
  EXPECT_EQ(ReadFile(Folder() / "every-kind.drawcmd"), job.page);
  EXPECT_EQ(ReadFile(Folder() / "every-kind.drawobj"), job.objects);
  const auto unknown = RunProgram(::drawfix::Tool(), {"sample", "everything", Folder().string()});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.output.find("no sample named \"everything\""), std::string::npos);
}

TEST_F(Tool, WriteTurnsADescriptionIntoFilesOrNamesTheBadLine) {
  fs::create_directories(root_.path());
  const fs::path good = root_.path() / "good.txt", bad = root_.path() / "bad.txt";
  const std::string text = "pen name=p\npage file=one.drawcmd\nstate pen=p\nreset\n";
  std::ofstream(good) << text;
  std::ofstream(bad) << "pixel at=0,0\n\npixel at=zero,0\n";
  const auto run = RunProgram(::drawfix::Tool(), {"write", good.string(), Folder().string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const DescribedJob job = ReadDescription(text);
  EXPECT_EQ(ReadFile(Folder() / "one.drawcmd"), job.pages.at(0).second);
  EXPECT_EQ(ReadFile(Folder() / kObjectFileName), job.objects);

  const auto refused = RunProgram(::drawfix::Tool(), {"write", bad.string(), (root_.path() / "other").string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.output.find("bad.txt, line 3: at: \"zero\" is not a number"), std::string::npos) << refused.output;
  EXPECT_FALSE(fs::exists(root_.path() / "other"));

  const auto missing = RunProgram(::drawfix::Tool(), {"write", (root_.path() / "none.txt").string(), Folder().string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("cannot read"), std::string::npos);
}

TEST_F(Tool, AFolderThatIsAFileIsRefused) {
  fs::create_directories(root_.path());
  std::ofstream(root_.path() / "plain") << "x";
  const auto run = RunProgram(::drawfix::Tool(), {"sample", "demo", (root_.path() / "plain").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("cannot create the folder"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace drawfix
