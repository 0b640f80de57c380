// Named files written whole or not at all, and devices and pipes in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/testing/child_process.h"
#include "platform/testing/resource_limits.h"
#include "platform/whole_file_output.h"

// A namespace of its own: the test sources are compiled in batches.
namespace whole_file_output_test {

namespace fs = std::filesystem;
using platform::WholeFileOutput;

// A file that can't be opened gives an empty string, the same as an empty file. On a pipe the call
// blocks until a writer opens it, and returns once the writing end is closed.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A set, so that two snapshots of a folder compare equal whatever order the iterator lists it in.
// Subfolders are not entered.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Writes 64 KB to the file named by args[0] with files limited to 4 KB; exits
// with the error number of the failure (0 when nothing failed).
INKHOST_CHILD_MAIN(whole_file_output_past_the_limit) {
  // Set before any byte is written, and in a child, so the limit does not bind the process that
  // runs the tests.
  platform::testing::LimitFileSizeOfThisProcess(4096);
  WholeFileOutput output;
  const std::string block(65536, 'n');
  // The chain stops at the first step that fails, so error_number() belongs to that step. Commit
  // is part of it because an output may notice a failed write only when it finishes.
  if (!output.Open(args.at(0)) || !output.Write(block.data(), block.size()) || !output.Commit())
    return output.error_number();
  return 0;
}

class WholeFileOutputTest : public ::testing::Test {
 protected:
  // The unnamed stream is destroyed at the end of its statement, so the contents are flushed and
  // the file closed before the path is returned.
  fs::path Put(const std::string& name, const std::string& contents) {
    std::ofstream(root_.path() / name, std::ios::binary) << contents;
    return root_.path() / name;
  }
  platform::testing::ScopedMachineRoot root_;  // a temporary folder of the test's own
};

TEST_F(WholeFileOutputTest, ANewFileReplacesTheEarlierOneWholeAndKeepsItsPermissions) {
  const fs::path file = Put("out.bin", "earlier");
  // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
  // made with default permissions would show there.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Taken before Open, so a temporary left behind would appear as an extra name in the last
  // comparison.
  const auto names = Names(root_.path());
  WholeFileOutput output;
  ASSERT_TRUE(output.Open(file.string()));
  EXPECT_TRUE(output.replaces());
  ASSERT_TRUE(output.Write("new ", 4));
  EXPECT_EQ(Contents(file), "earlier") << "nothing shows before the commit";
  ASSERT_TRUE(output.Write("contents", 8));
  ASSERT_TRUE(output.Commit());
  EXPECT_EQ(Contents(file), "new contents");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names(root_.path()), names) << "no temporary is left";
}

TEST_F(WholeFileOutputTest, AnOutputThatFailsOrIsDroppedLeavesTheEarlierFileAndNoTemporary) {
  const struct {
    const char* ending;
    // Receives an open output that holds four uncommitted bytes, and ends its use in one
    // particular way.
    std::function<void(WholeFileOutput&)> end;
  } cases[] = {
      {"dropped before its commit", [](WholeFileOutput&) {}},
      {"abandoned", [](WholeFileOutput& output) { output.Abandon(); }},
      {"left by an exception", [](WholeFileOutput&) { throw std::runtime_error("the input broke off"); }},
  };
  const fs::path file = Put("out.bin", "earlier");
  const auto names = Names(root_.path());
  for (const auto& c : cases) {
    // The output lives inside the try block, so its destructor has run before the checks below, in
    // the throwing case during unwinding. Declared outside, it would still be open when the folder
    // is listed.
    try {
      WholeFileOutput output;
      ASSERT_TRUE(output.Open(file.string())) << c.ending;
      ASSERT_TRUE(output.Write("half", 4)) << c.ending;
      c.end(output);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Contents(file), "earlier") << c.ending;
    EXPECT_EQ(Names(root_.path()), names) << c.ending;
  }
  // A write past the file-size limit, as on a full disk.
  platform::testing::ChildProcess child("whole_file_output_past_the_limit", {file.string()});
  // The child passes the error number on as its exit code. EFBIG also shows that the write
  // returned an error, since the default action of SIGXFSZ would have killed the process instead.
  EXPECT_EQ(child.Wait(), EFBIG);
  EXPECT_EQ(Contents(file), "earlier");
  EXPECT_EQ(Names(root_.path()), names);
}

TEST_F(WholeFileOutputTest, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
  const fs::path target = Put("target.bin", "earlier");
  fs::create_symlink(target, root_.path() / "link.bin");
  WholeFileOutput output;
  // Opened through the link. Renaming a new file onto this path itself would turn the link into a
  // regular file and leave target.bin with its earlier contents.
  ASSERT_TRUE(output.Open((root_.path() / "link.bin").string()));
  ASSERT_TRUE(output.Write("new", 3));
  ASSERT_TRUE(output.Commit());
  EXPECT_TRUE(fs::is_symlink(root_.path() / "link.bin"));
  EXPECT_EQ(Contents(target), "new");
}

TEST_F(WholeFileOutputTest, DevicesAndPipesAreWrittenInPlace) {
  WholeFileOutput device;
  ASSERT_TRUE(device.Open("/dev/null"));
  EXPECT_FALSE(device.replaces());
  EXPECT_TRUE(device.Write("gone", 4));
  EXPECT_TRUE(device.Commit());

  const fs::path pipe = root_.path() / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string received;
  // Started ahead of Open because opening a pipe for writing blocks until some reader has it open.
  // On one thread the two would wait for each other.
  std::thread reader([&] { received = Contents(pipe); });
  WholeFileOutput output;
  ASSERT_TRUE(output.Open(pipe.string()));  // opening waits for the reader
  EXPECT_FALSE(output.replaces());
  EXPECT_TRUE(output.Write("through the pipe", 16));
  EXPECT_TRUE(output.Commit());
  // Contents returns only at end of file, and output is still in scope here, so the join also
  // depends on Commit having closed the writing end. It must come before received is read.
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_EQ(Names(root_.path()).count("pipe"), 1u);
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(WholeFileOutputTest, AFolderOrAMissingFolderIsRefusedWithTheSystemsReason) {
  // One object serves both attempts, so a refused Open must leave it fit for another, and
  // error_number() must follow the latest failure.
  WholeFileOutput output;
  EXPECT_FALSE(output.Open(root_.path().string()));
  EXPECT_EQ(output.error_number(), EISDIR);
  EXPECT_FALSE(output.Open((root_.path() / "missing" / "out.bin").string()));
  EXPECT_EQ(output.error_number(), ENOENT);
  // With no file open, both calls report failure.
  EXPECT_FALSE(output.Write("x", 1));
  EXPECT_FALSE(output.Commit());
}

}  // namespace whole_file_output_test
