/*
 * Checks how CJournal deletes a job's files and how it treats a draw-object file that several jobs
 * may share. DeleteJobFiles removes the job's own files and its journal and takes one reference
 * from the count in the draw-object header; an object that is not yet free goes on an .SJA list in
 * the spool folder. ReplayDeletionList works through one such list and ReplayDeferredDeletions
 * through those in the folder, dropping entries that are gone and keeping those still in use. The
 * tests compare return values, surviving files and the exact bytes of the lists.
 */
#include <chrono>
#include <functional>
#include <memory>

#include "journal/file_handle.h"
#include "journal/journal.h"
#include "journal_fixture.h"
#include "platform/clock.h"
#include "platform/testing/not_a_file.h"

namespace jobkeep::testing {
namespace {

using Deletion = JournalFixture;

// Reads a little-endian word: bytes 0x34 0x12 give 0x1234. The casts to unsigned char keep a byte
// of 0x80 or more from being sign-extended over the other half. The string must hold at least at +
// 2 bytes.
WORD HeaderWord(const std::string& bytes, int at) {
  return static_cast<WORD>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The draw-object name is the same whatever the journal, so two jobs built here refer to one file.
journalfix::JobDescription SharedJob(const char* journal, std::uint16_t references) {
  journalfix::JobDescription job;
  job.journal_name = journal;
  job.draw_object = "~QN00001.SJO";
  job.draw_object_references = references;
  return job;
}

// The count at offset 10 goes 2, 1, 0: the first deletion leaves the object in place and listed,
// the second takes the last reference and removes it without a list of its own.
TEST_F(Deletion, TwoJobsShareOneDrawObjectFile) {
  const auto first_job = SharedJob("~QN00001.SJH", 2);
  const auto second_job = SharedJob("~QN00002.SJH", 2);
  CJournal first(WriteJob(first_job));
  CJournal second(WriteJob(second_job));
  const std::string object = InSpool("~QN00001.SJO");

  EXPECT_EQ(first.DeleteJobFiles(), 1);
  EXPECT_FALSE(Exists(first.path()));
  EXPECT_FALSE(Exists(InSpool(journalfix::DrawCommandName(first_job, 0, 0))));
  EXPECT_TRUE(Exists(InSpool(journalfix::DrawCommandName(second_job, 0, 0))));
  ASSERT_TRUE(Exists(object));
  EXPECT_EQ(HeaderWord(Read(object), 10), 1);
  EXPECT_EQ(Read(InSpool("~QN00001.SJA")), journalfix::DeletionList({object}));

  EXPECT_EQ(second.DeleteJobFiles(), 1);
  EXPECT_FALSE(Exists(object));
  EXPECT_FALSE(Exists(second.path()));
  EXPECT_FALSE(Exists(InSpool("~QN00002.SJA")));

  // The next start finds the listed file gone and drops the entry.
  CJournal queue(PutJournal("", "~QN00100.SJH"));
  EXPECT_EQ(queue.ReplayDeferredDeletions(), 1);
  EXPECT_FALSE(Exists(InSpool("~QN00001.SJA")));
}

TEST_F(Deletion, ListedDrawObjectIsRemovedOnceFree) {
  const std::string object = InSpool("SHARED.SJO");
  const auto bytes = journalfix::DrawObjectFile(1, 1);
  Put(object, std::string(bytes.begin(), bytes.end()));
  const std::string list = InSpool("~QN00005.SJA");
  Put(list, journalfix::DeletionList({object, InSpool("GONE.SJD")}));
  CJournal queue(PutJournal(""));
  // A replay takes no reference itself: flag 1 with count 1 would otherwise become count 0, the
  // free state in which the second replay below removes the file. The entry for GONE.SJD is
  // dropped because there is no such file.
  EXPECT_EQ(queue.ReplayDeletionList(list.c_str()), 1);
  EXPECT_TRUE(Exists(object));  // still in use: listed again with a fresh header
  EXPECT_EQ(Read(list), journalfix::DeletionList({object}));

  const auto free_bytes = journalfix::DrawObjectFile(1, 0);
  Put(object, std::string(free_bytes.begin(), free_bytes.end()));
  EXPECT_EQ(queue.ReplayDeletionList(list.c_str()), 1);
  EXPECT_FALSE(Exists(object));
  EXPECT_FALSE(Exists(list));
}

// A count of zero alone does not free the object. The release takes it from 1 to 0, but with the
// delete flag at 0 the file stays and is listed.
TEST_F(Deletion, DrawObjectWithoutDeleteFlagStaysListed) {
  auto job = SharedJob("~QN00001.SJH", 1);
  CJournal journal(WriteJob(job));
  const auto bytes = journalfix::DrawObjectFile(0, 1);
  Put(InSpool(job.draw_object), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(journal.DeleteJobFiles(), 1);
  EXPECT_TRUE(Exists(InSpool(job.draw_object)));
  EXPECT_EQ(HeaderWord(Read(InSpool(job.draw_object)), 10), 0);
  EXPECT_EQ(Read(InSpool("~QN00001.SJA")), journalfix::DeletionList({InSpool(job.draw_object)}));
}

// A job whose draw-object file is missing or empty, or a pipe or a device in
// its place, leaves nothing behind: no job can count on such a file, so it
// goes with the job's other files (at once) and no deferred-deletion list is
// written for it.
TEST_F(Deletion, AMissingOrEmptyDrawObjectFileLeavesNoList) {
  using platform::testing::NotAFile;
  // Each spoil step runs after WriteJob has made a good object file, and returns whether the
  // replacement worked.
  const struct {
    const char* name;
    std::function<bool(const std::string& object)> spoil;
  } cases[] = {
      {"missing", [](const std::string& object) { return DeleteFileA(object.c_str()) != FALSE; }},
      {"empty",
       [](const std::string& object) {
         Put(object, "");
         return true;
       }},
      {"a pipe", [](const std::string& object) { return platform::testing::PutNotAFile(Host(object), NotAFile::kPipe); }},
      {"a link to /dev/zero", [](const std::string& object) { return platform::testing::PutNotAFile(Host(object), NotAFile::kLinkToZero); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto job = SharedJob("~QN00001.SJH", 1);
    // The journal and the result are shared with the lambda by value, so a deletion still blocked
    // when the time runs out does not refer to locals of a test that has already returned.
    auto journal = std::make_shared<CJournal>(WriteJob(job));
    const std::string object = InSpool(job.draw_object);
    ASSERT_TRUE(c.spoil(object));
    auto deleted = std::make_shared<int>(0);
    // Opening a pipe that has no writer can block, and /dev/zero has no end to read to, hence the
    // time limit.
    ASSERT_TRUE(platform::testing::ReturnsWithin(std::chrono::seconds(2), [journal, deleted] {
      *deleted = journal->DeleteJobFiles();
    })) << "the deletion still waits";
    EXPECT_EQ(*deleted, 1);
    EXPECT_FALSE(Exists(object));
    EXPECT_FALSE(Exists(journal->path()));
    EXPECT_FALSE(Exists(InSpool(journalfix::DrawCommandName(job, 0, 0))));
    EXPECT_FALSE(Exists(InSpool("~QN00001.SJA")));
  }
}

// Releasing at zero must not wrap the 16-bit count to 65535. A missing file and one that is not a
// draw object also give 0.
TEST_F(Deletion, CountAtZeroStaysZero) {
  const std::string object = InSpool("ZERO.SJO");
  const auto bytes = journalfix::DrawObjectFile(0, 0);
  Put(object, std::string(bytes.begin(), bytes.end()));
  CJournal journal(PutJournal(""));
  EXPECT_EQ(journal.ReleaseDrawObject(object.c_str(), true), 0);  // delete flag 0: not free
  EXPECT_EQ(HeaderWord(Read(object), 10), 0);
  EXPECT_EQ(journal.ReleaseDrawObject(InSpool("NONE.SJO").c_str(), true), 0);
  EXPECT_EQ(journal.status(), kJournalMissing);
  // Sixteen bytes reach past the count at offsets 10 and 11, so a release that skipped the check
  // of the contents would show up as changed bytes.
  Put(InSpool("NOTOBJ.SJO"), "XXXXXXXXXXXXXXXX");
  EXPECT_EQ(journal.ReleaseDrawObject(InSpool("NOTOBJ.SJO").c_str(), true), 0);
  EXPECT_EQ(Read(InSpool("NOTOBJ.SJO")), "XXXXXXXXXXXXXXXX");
  EXPECT_EQ(journal.IsDrawObjectFile(object.c_str()), 1);
  EXPECT_EQ(journal.IsDrawObjectFile(InSpool("NOTOBJ.SJO").c_str()), 0);
}

// Another process holds the header lock through every attempt: the count is
// kept and the file is listed for the next start. The holder keeps the lock
// far longer than the attempts take, however slow the machine, and is ended
// once they are checked.
TEST_F(Deletion, HeaderLockHeldElsewhereKeepsTheCount) {
  const auto job = SharedJob("~QN00001.SJH", 1);
  CJournal journal(WriteJob(job));
  const std::string object = InSpool(job.draw_object);
  const auto tool = JournalfixTool();
  platform::testing::ChildProcess child("run_journalfix_for_lock", {tool.string(), "hold-lock", Host(object).string(), "120000"});
  {
    // Sharing read and write lets this handle coexist with the holder's. It is closed at the end
    // of the block, so the deletion below meets only the holder's lock.
    FileHandle probe(CreateFileA(object.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(probe.valid());
    // The holder is two sanitized programs' starts away on a loaded machine:
    // looked for until it holds the lock, for up to a minute.
    bool held = false;
    const DWORD start = GetTickCount();
    while (!held && GetTickCount() - start < 60000) {
      // LockFile does not wait: it fails at once while another process has the range. Bytes 0 to
      // 11 end with the count word. A lock the probe does get must be given back, or the holder
      // could not take it.
      held = !LockFile(probe.get(), 0, 0, 12, 0);
      if (!held) {
        UnlockFile(probe.get(), 0, 0, 12, 0);
        Sleep(5);
      }
    }
    ASSERT_TRUE(held);
  }
  EXPECT_EQ(journal.DeleteJobFiles(), 1);
  EXPECT_EQ(HeaderWord(Read(object), 10), 1);
  EXPECT_EQ(Read(InSpool("~QN00001.SJA")), journalfix::DeletionList({object}));
  child.Kill();
  // A killed child reports 128 plus signal 9, so 137. That also shows that the holder was still
  // running during the checks above.
  EXPECT_EQ(child.Wait(), 128 + 9);
}

// The victim lies inside the spool folder, so only the refused header keeps it from deletion. A
// damaged list fails its own replay, yet the replay of the whole folder still returns 1.
TEST_F(Deletion, DamagedListStaysByteForByte) {
  const std::string victim = InSpool("KEEP.SJD");
  Put(victim, "data");
  const std::string texts[] = {
      "QUARN JOURNAL VF0300 VC0301\n" + victim + "\n",
      "QUARN JOURNAL VF0300\n" + victim + "\n",
      "",
  };
  for (const std::string& text : texts) {
    Put(InSpool("~QN00007.SJA"), text);
    CJournal queue(PutJournal(""));
    EXPECT_EQ(queue.ReplayDeletionList(InSpool("~QN00007.SJA").c_str()), 0);
    EXPECT_EQ(queue.status(), kJournalMissing);
    EXPECT_EQ(queue.ReplayDeferredDeletions(), 1);
    EXPECT_EQ(Read(InSpool("~QN00007.SJA")), text);
    EXPECT_TRUE(Exists(victim));
  }
}

// Journals and lists are outside input: they may only have files inside
// their own folder deleted.
TEST_F(Deletion, NamesOutsideTheFolderAreRefused) {
  ASSERT_TRUE(CreateDirectoryA("C:\\OTHER", nullptr));
  Put("C:\\VICTIM.TXT", "keep");
  Put("C:\\OTHER\\VICTIM.TXT", "keep");
  const char* names[] = {"..\\VICTIM.TXT", "C:\\VICTIM.TXT", "\\VICTIM.TXT", "D:\\VICTIM.TXT", "..\\OTHER\\VICTIM.TXT",
                         "SUB\\..\\..\\VICTIM.TXT"};
  for (const char* name : names) {
    // The name stands in three entries, hence three refused paths. Refusals do not fail the
    // deletion: it still returns 1.
    const std::string path = PutJournal(std::string("StartSheet=\nDrawCommand=") + name + "\nPrintSheetProperties=" + name +
                                        "\nEndSheet=\nDrawObject=" + name + "\n");
    CJournal journal(path);
    EXPECT_EQ(journal.DeleteJobFiles(), 1) << name;
    EXPECT_EQ(journal.refused_paths().size(), 3u) << name;
    EXPECT_TRUE(Exists("C:\\VICTIM.TXT")) << name;
    EXPECT_TRUE(Exists("C:\\OTHER\\VICTIM.TXT")) << name;
    EXPECT_FALSE(Exists(path)) << name;  // the journal itself goes
  }
  // A spool path that names another folder steers nothing there.
  Put(InSpool("~QN00020.SJH"), "QUARN JOURNAL VF0300 VC0300\nSpoolPath=C:\\OTHER\nDrawCommand=VICTIM.TXT\n");
  CJournal elsewhere(InSpool("~QN00020.SJH"));
  EXPECT_EQ(elsewhere.DeleteJobFiles(), 1);
  EXPECT_TRUE(Exists("C:\\OTHER\\VICTIM.TXT"));
  EXPECT_EQ(elsewhere.refused_paths().size(), 1u);

  const std::string list = InSpool("~QN00008.SJA");
  // The second entry begins with the spool folder's own path and leaves it through "..", so
  // comparing prefixes alone would let it pass.
  Put(list, journalfix::DeletionList({"C:\\VICTIM.TXT", "C:\\SPOOL\\..\\VICTIM.TXT", "C:\\OTHER\\VICTIM.TXT"}));
  CJournal queue(PutJournal(""));
  EXPECT_EQ(queue.ReplayDeletionList(list.c_str()), 1);
  EXPECT_TRUE(Exists("C:\\VICTIM.TXT"));
  EXPECT_TRUE(Exists("C:\\OTHER\\VICTIM.TXT"));
  EXPECT_EQ(queue.refused_paths().size(), 3u);
}

// Entries are handled as they are read: A.SJD is already gone when the walk fails at the line
// without a newline. That name may be cut short, so B.SJD is left alone.
TEST_F(Deletion, UnterminatedLastLineEndsTheWalk) {
  Put(InSpool("A.SJD"), "a");
  Put(InSpool("B.SJD"), "b");
  const std::string list = InSpool("~QN00003.SJA");
  Put(list, journalfix::DeletionList({InSpool("A.SJD")}) + InSpool("B.SJD"));
  CJournal queue(PutJournal(""));
  EXPECT_EQ(queue.ReplayDeletionList(list.c_str()), 0);
  EXPECT_EQ(queue.status(), kJournalMissing);
  EXPECT_FALSE(Exists(InSpool("A.SJD")));
  EXPECT_TRUE(Exists(InSpool("B.SJD")));
}

}  // namespace
}  // namespace jobkeep::testing

// Body of the lock-holding child process: the first argument is the program to run, the rest are
// passed on to it, and its exit code becomes the child's.
INKHOST_CHILD_MAIN(run_journalfix_for_lock) {
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  return platform::testing::RunProgram(args.at(0), rest).exit_code;
}
