// The port-library binding and the status channel's choice, against the
// port-library stand-in installed in a temporary machine root.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/portlibrary/kl_api_loader.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "status/statwin/channels/channel_select.h"

namespace {

constexpr std::int32_t kPreferred = kChannelTypeStatus;

// Makes and drops one binding; exits with IsReady.
INKHOST_CHILD_MAIN(make_binding) {
  // The result is read before the binding is destroyed, so the exit code shows the readiness of a
  // live binding.
  CKLApiLoader binding;
  return binding.IsReady();
}

// Gives each test its own machine root with the built modules installed. A test scripts the
// library through klapi.ini and afterwards reads klapi-calls.log to see which calls arrived and
// what they answered.
class KlapiRootTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::InstallBuiltModules(); }
  // Truncates the file, so a second call replaces the script instead of adding to it.
  void Script(const std::string& text) {
    std::ofstream(platform::StateFolder() / "klapi.ini", std::ios::trunc) << text;
  }
  // A log that was never written reads as empty text, which makes Count answer 0 instead of
  // failing.
  std::string CallLog() {
    std::ifstream in(platform::StateFolder() / "klapi-calls.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Counts plain substring matches, so the argument sets how strict the count is: "KLInitialize("
  // matches each call, "KLInitialize() -> 0" just those that answered 0.
  int Count(const std::string& call) {
    std::string log = CallLog();
    int n = 0;
    for (auto at = log.find(call); at != std::string::npos; at = log.find(call, at + 1)) ++n;
    return n;
  }
  platform::testing::ScopedMachineRoot root_;
};

// In these cases type 4 beats the preferred type, which beats ZEV. Only the first entry of a type
// counts, and it needs bit 0x0004: in the first case 0x0003 & 0x0004 is 0, so type 4 is out
// although its second entry has the bit, and the preferred entry with id 3 wins.
TEST(ChannelSelectTest, ChoiceFollowsThePriorityOrder) {
  struct Case {
    const char* sentence;
    std::vector<KLChanneInfo_> entries;
    int result;
    std::int32_t type;
    std::uint16_t id;
  } cases[] = {
      {"a first SNMP entry without the status bit hides a later one that has it; the preferred type is taken",
       {{4, 0x0003, 1}, {4, 0x0004, 2}, {kPreferred, 0x0004, 3}}, 0, kPreferred, 3},
      {"an SNMP entry with the status bit comes first", {{kPreferred, 4, 1}, {4, 4, 9}}, 0, 4, 9},
      {"only a QNPC entry: nothing", {{PROTOCOL_QNPC, 4, 1}}, 1, 0, 0},
      {"preferred and ZEV both readable: preferred", {{PROTOCOL_ZEV, 4, 1}, {kPreferred, 4, 2}}, 0, kPreferred, 2},
      {"only the first entry of a type is looked at", {{PROTOCOL_ZEV, 0, 1}, {PROTOCOL_ZEV, 4, 2}}, 1, 0, 0},
      {"RIRO is the last choice", {{PROTOCOL_RIRO, 4, 5}, {PROTOCOL_QNPC, 4, 1}}, 0, PROTOCOL_RIRO, 5},
      {"RIRO without the status bit: nothing", {{PROTOCOL_RIRO, 3, 5}}, 1, 0, 0},
  };
  for (const auto& c : cases) {
    CChannelSelect select(c.entries.data(), static_cast<int>(c.entries.size()), kPreferred);
    // Both outputs start at 0 and the cases that answer 1 expect 0 in them, so a failed choice
    // must not leave another value behind.
    std::int32_t type = 0;
    std::uint16_t id = 0;
    EXPECT_EQ(select.GetStatChannel(&type, &id), c.result) << c.sentence;
    EXPECT_EQ(type, c.type) << c.sentence;
    EXPECT_EQ(id, c.id) << c.sentence;
  }
}

TEST(ChannelSelectTest, AnEmptyListIsErrorOne) {
  // This entry would be chosen if it were read, so the count of 0 is what makes the error.
  KLChanneInfo_ entry{4, 4, 1};
  CChannelSelect none(&entry, 0, kPreferred);
  EXPECT_EQ(none.GetError(), 1);
  std::int32_t type = 0;
  EXPECT_EQ(none.GetStatChannel(&type, nullptr), 1);
}

TEST(ChannelSelectTest, ACountPastTheBlockIsCutToWhatItHolds) {
  // The library reports 9 entries in a block of two: only the two are read.
  KLChanneInfo_ entries[2] = {{PROTOCOL_QNPC, 4, 1}, {PROTOCOL_QNPC, 4, 2}};
  // Two entries of 8 bytes and one spare byte; AdoptList is told 16, so the limit is 16 / 8 = 2
  // entries whatever count is reported.
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[17]());
  WriteChannelEntry(block.get(), entries[0]);
  WriteChannelEntry(block.get() + 8, entries[1]);
  // Starts with one entry, so the count of 2 below shows that the adopted list replaces the first
  // one and is not added to it.
  CChannelSelect select(entries, 1, kPreferred);
  select.AdoptList(std::move(block), 16, 9);
  EXPECT_EQ(select.GetError(), 0);
  EXPECT_EQ(select.GetCount(), 2);
  EXPECT_EQ(select.GetStatChannel(nullptr, nullptr), 1);
}

TEST_F(KlapiRootTest, TheListComesFromTheLibraryAndTheChoiceIsCached) {
  // Type 4 lacks the status bit here, so the preferred type, 0x10010003 with id 7, is expected;
  // the last entry is readable but passed over.
  Script("[printer P]\nchannel = 4 0x0003 1\nchannel = 0x10010003 0x0004 7\nchannel = 0x10000003 0x0004 2\n");
  CChannelSelect select(1, "P", kPreferred);
  ASSERT_EQ(select.GetError(), 0);
  EXPECT_EQ(select.GetCount(), 3);
  std::int32_t type = 0;
  std::uint16_t id = 0;
  ASSERT_EQ(select.GetStatChannel(&type, &id), 0);
  EXPECT_EQ(type, kPreferred);
  EXPECT_EQ(id, 7);
  // Fresh variables make the second call prove that it writes the cached answer, not that the
  // first call's values were left in place.
  std::int32_t again_type = 0;
  std::uint16_t again_id = 0;
  EXPECT_EQ(select.GetStatChannel(&again_type, &again_id), 0);
  EXPECT_EQ(again_type, type);
  EXPECT_EQ(again_id, id);
  // Its binding is gone: initialised and released once.
  EXPECT_EQ(Count("KLInitialize() -> 0"), 1);
  EXPECT_EQ(Count("KLRelease() -> 1"), 1);
}

// The scripted numbers are the library's answers in turn. A first answer of -16 or -3 ends in
// error 1 and 5 in error -1, each after one call. -4 leads to a second call for the entries, and a
// 0 from that one is error 1 as well.
TEST_F(KlapiRootTest, SizeQueryAnswersDecideTheError) {
  struct Case {
    const char* script;
    int error;
    int list_calls;
  } cases[] = {
      {"[library]\nsequence KLGetAvailableChannel = -16\n[printer P]\nchannel = 4 4 1\n", 1, 1},
      {"[library]\nsequence KLGetAvailableChannel = -3\n[printer P]\nchannel = 4 4 1\n", 1, 1},
      {"[library]\nsequence KLGetAvailableChannel = 5\n[printer P]\nchannel = 4 4 1\n", -1, 1},
      {"[library]\nsequence KLGetAvailableChannel = -4 0\n[printer P]\nchannel = 4 4 1\n", 1, 2},
      {"[printer P]\nchannel = 4 4 1\n", 0, 2},
  };
  for (const auto& c : cases) {
    // A root for each case keeps the call counts from adding up across cases. It is declared
    // before the selection and so outlives it.
    platform::testing::ScopedMachineRoot root;
    platform::testing::InstallBuiltModules();
    Script(c.script);
    CChannelSelect select(1, "P", kPreferred);
    EXPECT_EQ(select.GetError(), c.error) << c.script;
    EXPECT_EQ(Count("KLGetAvailableChannel("), c.list_calls) << c.script;
  }
}

TEST_F(KlapiRootTest, ALibraryCountPastItsEntriesIsNotFollowed) {
  // Two entries written, nine reported: the choice reads the two only.
  Script("[library]\nsequence KLGetAvailableChannel = -4 9\n[printer P]\nchannel = 0x10000004 4 1\n"
         "channel = 0x10000004 4 2\n");
  CChannelSelect select(1, "P", kPreferred);
  ASSERT_EQ(select.GetError(), 0);
  EXPECT_EQ(select.GetCount(), 2);
  // Both entries have the status bit, but their type is not one that the choice takes, hence the
  // 1.
  EXPECT_EQ(select.GetStatChannel(nullptr, nullptr), 1);
}

// One missing export keeps KLInitialize from being called at all. An answer of 1 leaves the
// binding not ready yet is still paired with one KLRelease, while -13 is not released.
TEST_F(KlapiRootTest, BindingInitialisesOnlyWhenEveryEntryIsThere) {
  struct Case {
    const char* script;
    int ready;
    int initialize_calls;
    int release_calls;
  } cases[] = {
      {"[library]\nhide = KLReceive\n", 0, 0, 0},
      {"[library]\nsequence KLInitialize = 1\n", 0, 1, 1},
      {"[library]\nsequence KLInitialize = -13\n", 0, 1, 0},
      {"[printer P]\n", 1, 1, 1},
  };
  for (const auto& c : cases) {
    platform::testing::ScopedMachineRoot root;
    platform::testing::InstallBuiltModules();
    Script(c.script);
    // A process of its own: the library decides what it exports when it is loaded.
    platform::testing::ChildProcess child("make_binding");
    EXPECT_EQ(child.Wait(), c.ready) << c.script;
    EXPECT_EQ(Count("KLInitialize("), c.initialize_calls) << c.script;
    EXPECT_EQ(Count("KLRelease("), c.release_calls) << c.script;
  }
}

TEST_F(KlapiRootTest, TwoLiveBindingsInitialiseAndReleaseTwice) {
  Script("[printer P]\nchannel = 4 4 1\n");
  {
    CKLApiLoader dialog;
    ASSERT_EQ(dialog.IsReady(), 1);
    {
      CKLApiLoader short_lived;
      EXPECT_EQ(short_lived.IsReady(), 1);
    }
    // The dialog's binding still works after the other was released.
    DWORD size = 0;
    // With a null buffer this is a size query, for which KLER_BUFFERSIZE is the working answer.
    EXPECT_EQ(dialog.m_KLGetAvailableChannel(1, "P", nullptr, &size), KLER_BUFFERSIZE);
  }
  // Counted after the outer scope has closed, so that the releases of both bindings are in the
  // log.
  EXPECT_EQ(Count("KLInitialize() -> 0"), 2);
  EXPECT_EQ(Count("KLRelease() -> 1"), 2);
}

}  // namespace
