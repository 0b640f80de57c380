/*
 * Drives the built replaycore.DLL through its numbered exports and checks both the return values
 * and the status that ordinal 3 reads back. The fixture installs the modules under a temporary
 * machine root and loads the library before a test body runs. One test hands null handles to the
 * exports; the other two build a real chain of context, job and journal, then print or preview
 * against it. A status is read straight after the call it judges, because a later call can replace
 * it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/replaycore/replaycore.h"
#include "pagepipe.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace replaycore {
namespace {

namespace fs = std::filesystem;

// The engine as a host binds it: by ordinal from the system folder.
struct Engine {
  // Null until the fixture has loaded the library, so At must not be used before that.
  HMODULE module = nullptr;
  template <class F>
  F At(WORD ordinal) {
    // MAKEINTRESOURCEA packs the number into the pointer argument, which makes GetProcAddress
    // search by ordinal. Nothing checks F against the real export, so the caller has to spell the
    // signature correctly.
    return platform::EntryAs<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
  }
  // The answer belongs to the calling thread, so read it on the thread that made the call.
  int Status() { return At<int (*)(void*)>(3)(nullptr); }
};

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: the load below names the library without a path and relies on it being
    // installed.
    platform::testing::InstallBuiltModules();
    engine_.module = LoadLibraryA("replaycore.DLL");
    ASSERT_NE(engine_.module, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, and then there is no module to free.
    if (engine_.module) FreeLibrary(engine_.module);
  }
  // As a member it is built before SetUp and destroyed after TearDown, so the root outlasts the
  // loaded library.
  platform::testing::ScopedMachineRoot root_;
  Engine engine_;
};

TEST_F(ExportsTest, NullHandlesFailWithStatusFive) {
  using Handle1 = BOOL (*)(void*);
  // Each entry casts to its own signature and folds the failure value into a bool: null for
  // exports that return a handle, 0 for those that return BOOL.
  struct Case {
    const char* name;
    std::function<bool()> call;  // true when the export gave its failure value
  } cases[] = {
      {"ReplayInitialize", [&] { return engine_.At<void* (*)(const void*)>(1)(nullptr) == nullptr; }},
      {"ReplayCreateJob", [&] { return engine_.At<void* (*)(void*, const char*, const void*)>(10)(nullptr, "P", nullptr) == nullptr; }},
      {"ReplayCloseJob", [&] { return engine_.At<Handle1>(11)(nullptr) == 0; }},
      {"ReplaySetJob", [&] { return engine_.At<BOOL (*)(void*, int)>(12)(nullptr, 3) == 0; }},
      {"ReplayOpenJournal", [&] { return engine_.At<void* (*)(void*, const char*)>(20)(nullptr, "C:\\x") == nullptr; }},
      {"ReplayCloseJournal", [&] { return engine_.At<Handle1>(21)(nullptr) == 0; }},
      {"ReplayCreateDoc", [&] { return engine_.At<BOOL (*)(void*, const void*, HGLOBAL)>(30)(nullptr, nullptr, nullptr) == 0; }},
      {"ReplayCloseDoc", [&] { return engine_.At<Handle1>(31)(nullptr) == 0; }},
      {"ReplayResetDoc", [&] { return engine_.At<BOOL (*)(void*, HGLOBAL)>(32)(nullptr, nullptr) == 0; }},
      {"ReplayPrintSheet",
       [&] { return engine_.At<BOOL (*)(void*, void* const*, WORD, const void*)>(33)(nullptr, nullptr, 1, nullptr) == 0; }},
      {"ReplayInitPreview",
       [&] { return engine_.At<BOOL (*)(void*, HGLOBAL, const void*, void*)>(40)(nullptr, nullptr, nullptr, nullptr) == 0; }},
      {"ReplayGetPreviewBits", [&] {
         return engine_.At<BOOL (*)(void*, BYTE*, DWORD, void* const*, WORD, const void*)>(41)(nullptr, nullptr, 0, nullptr, 1,
                                                                                            nullptr) == 0;
       }},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.call()) << c.name;
    EXPECT_EQ(engine_.Status(), 5) << c.name;
  }
  // Release of nothing answers the platform's last error, set to 87.
  SetLastError(0);
  // The last error was cleared to 0 just above, so an 87 must come from this call and not from an
  // earlier one.
  EXPECT_EQ(engine_.At<DWORD (*)(void*)>(2)(nullptr), 87u);
  EXPECT_EQ(engine_.Status(), 5);
  // A thread that never called the engine reads 0.
  int fresh = -1;
  // join waits for the write to fresh; the starting -1 tells a lambda that stored nothing from a
  // real 0.
  std::thread([&] { fresh = engine_.Status(); }).join();
  EXPECT_EQ(fresh, 0);
}

TEST_F(ExportsTest, JobArgumentsAndCommandsAreChecked) {
  ASSERT_EQ(platform::testing::RunProgram(platform::testing::ToolBuildPath("demomachine"), {"install"}).exit_code, 0);
  // The tool is given the real folder behind drive C, while the engine is later given the same
  // place as C:\demo.
  fs::create_directories(platform::DriveFolder('C') / "demo");
  ASSERT_EQ(platform::testing::RunProgram(platform::testing::ToolBuildPath("drawfix"), {"sample", "demo", (platform::DriveFolder('C') / "demo").string()})
                .exit_code,
            0);
  ReplayInitBlock init{sizeof(ReplayInitBlock), nullptr, GetModuleHandleA(nullptr)};
  void* context = engine_.At<void* (*)(const ReplayInitBlock*)>(1)(&init);
  ASSERT_NE(context, nullptr);
  auto create_job = engine_.At<void* (*)(void*, const char*, const ReplayJobParams*)>(10);
  // Only these options differ between the first refused job and the accepted one; {2, 1} gives
  // status 5.
  SplOpenOptions kind_v2{2, 1}, kind{1, 3};
  ReplayJobParams wrong_kind{sizeof(ReplayJobParams), "d", nullptr, "C:\\demo\\demo.drawobj", &kind_v2};
  EXPECT_EQ(create_job(context, "Demo Printer", &wrong_kind), nullptr);
  EXPECT_EQ(engine_.Status(), 5);
  // Good options with an object file that does not exist: status 100 instead of 5.
  ReplayJobParams missing_objects{sizeof(ReplayJobParams), "d", nullptr, "C:\\demo\\none.drawobj", &kind};
  EXPECT_EQ(create_job(context, "Demo Printer", &missing_objects), nullptr);
  EXPECT_EQ(engine_.Status(), 100);
  ReplayJobParams params{sizeof(ReplayJobParams), "d", nullptr, "C:\\demo\\demo.drawobj", &kind};
  EXPECT_EQ(create_job(context, "No Such Printer", &params), nullptr);
  EXPECT_EQ(engine_.Status(), 404);  // the catalogue cannot be built

  // The same params that failed with an unknown printer now succeed, so the printer name alone
  // caused that refusal.
  void* job = create_job(context, "Demo Printer", &params);
  ASSERT_NE(job, nullptr) << engine_.Status();
  auto set_job = engine_.At<BOOL (*)(void*, int)>(12);
  EXPECT_TRUE(set_job(job, 3));
  // A refused command leaves the job usable, as the accepted 4 after it shows.
  EXPECT_FALSE(set_job(job, 2));
  EXPECT_EQ(engine_.Status(), 404);
  EXPECT_TRUE(set_job(job, 4));
  void* journal = engine_.At<void* (*)(void*, const char*)>(20)(job, "C:\\demo\\demo.drawcmd");
  ASSERT_NE(journal, nullptr);
  auto print_sheet = engine_.At<BOOL (*)(void*, void* const*, WORD, const ReplaySheetInfo*)>(33);
  ReplaySheetInfo sheet{};
  void* journals[] = {journal};
  // No document yet.
  EXPECT_FALSE(print_sheet(job, journals, 1, &sheet));
  EXPECT_EQ(engine_.Status(), 404);
  EXPECT_FALSE(engine_.At<BOOL (*)(void*, HGLOBAL)>(32)(job, nullptr));
  EXPECT_EQ(engine_.Status(), 404);
  // Page counts of 0 and of a WORD at or above 0x8000 are refused.
  for (WORD count : {WORD{0}, WORD{0x8000}, WORD{0xFFFF}}) {
    // There is still no document, yet the status is 5 and not 404, so the count is checked before
    // the document is looked up. As signed 16-bit values, 0x8000 is -32768 and 0xFFFF is -1.
    EXPECT_FALSE(print_sheet(job, journals, count, &sheet)) << count;
    EXPECT_EQ(engine_.Status(), 5) << count;
  }
  EXPECT_TRUE(engine_.At<BOOL (*)(void*)>(21)(journal));
  // Released with a job open, the context lives until the job closes.
  EXPECT_EQ(engine_.At<DWORD (*)(void*)>(2)(context), 0u);
  // The context handle was given up one step earlier, so this close must work without the host
  // holding it.
  EXPECT_TRUE(engine_.At<BOOL (*)(void*)>(11)(job));
  EXPECT_EQ(engine_.Status(), 0);
}

TEST_F(ExportsTest, APreviewDocumentServesOneSheetAndIsGoneAfterIt) {
  ASSERT_EQ(platform::testing::RunProgram(platform::testing::ToolBuildPath("demomachine"), {"install"}).exit_code, 0);
  ASSERT_EQ(platform::testing::RunProgram(platform::testing::ToolBuildPath("demomachine"), {"sheet", "sheet.prp"}).exit_code, 0);
  fs::create_directories(platform::DriveFolder('C') / "demo");
  ASSERT_EQ(platform::testing::RunProgram(platform::testing::ToolBuildPath("drawfix"), {"sample", "demo", (platform::DriveFolder('C') / "demo").string()})
                .exit_code,
            0);
  HMODULE properties = LoadLibraryA("propkit.DLL");
  ASSERT_NE(properties, nullptr);
  // Ordinal 200 loads the property file into a handle that this test owns and gives back through
  // ordinal 201.
  HGLOBAL props = platform::EntryAs<HGLOBAL (*)(LPCSTR)>(GetProcAddress(properties, MAKEINTRESOURCEA(200)))(
      "C:\\WINDOWS\\sheet.prp");
  ASSERT_NE(props, nullptr);
  ReplayInitBlock init{sizeof(ReplayInitBlock), nullptr, GetModuleHandleA(nullptr)};
  void* context = engine_.At<void* (*)(const ReplayInitBlock*)>(1)(&init);
  ASSERT_NE(context, nullptr);
  SplOpenOptions kind{1, 3};
  ReplayJobParams params{sizeof(ReplayJobParams), "d", nullptr, "C:\\demo\\demo.drawobj", &kind};
  void* job = engine_.At<void* (*)(void*, const char*, const ReplayJobParams*)>(10)(context, "Demo Printer", &params);
  ASSERT_NE(job, nullptr) << engine_.Status();
  void* journal = engine_.At<void* (*)(void*, const char*)>(20)(job, "C:\\demo\\demo.drawcmd");
  ASSERT_NE(journal, nullptr);
  PreviewRequest request{sizeof(PreviewRequest), 0, 60};
  PreviewGeometry geometry{};
  // Opens the preview document and fills in geometry, which the buffer size below depends on.
  ASSERT_TRUE((engine_.At<BOOL (*)(void*, HGLOBAL, const PreviewRequest*, PreviewGeometry*)>(40)(job, props, &request,
                                                                                                  &geometry)));
  // Three bytes per pixel, with each row rounded up to a multiple of 4: a width of 10 gives 30
  // bytes, padded to 32, times the height.
  std::vector<BYTE> picture(static_cast<std::size_t>((geometry.preview_width * 3 + 3) / 4 * 4) * geometry.preview_height);
  auto preview_bits = engine_.At<BOOL (*)(void*, BYTE*, DWORD, void* const*, WORD, const ReplaySheetInfo*)>(41);
  ReplaySheetInfo sheet{};
  void* journals[] = {journal};
  EXPECT_TRUE(preview_bits(job, picture.data(), static_cast<DWORD>(picture.size()), journals, 1, &sheet));
  EXPECT_EQ(engine_.Status(), 0);
  // The document closed with its sheet: a second sheet has none to go to.
  EXPECT_FALSE(preview_bits(job, picture.data(), static_cast<DWORD>(picture.size()), journals, 1, &sheet));
  EXPECT_EQ(engine_.Status(), 404);
  EXPECT_TRUE(engine_.At<BOOL (*)(void*)>(21)(journal));
  EXPECT_TRUE(engine_.At<BOOL (*)(void*)>(11)(job));
  // Here the job is already closed, the reverse of the order in the previous test, and release
  // still answers 0.
  EXPECT_EQ(engine_.At<DWORD (*)(void*)>(2)(context), 0u);
  // The release function lives in propkit, so it must run before FreeLibrary.
  platform::EntryAs<BOOL (*)(HGLOBAL)>(GetProcAddress(properties, MAKEINTRESOURCEA(201)))(props);
  FreeLibrary(properties);
}

}  // namespace
}  // namespace replaycore
