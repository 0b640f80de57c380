// The watermark library stand-in through its two named entries: the dialog
// answered by the test's responder or by the preset, its call log, and the
// pictures of text entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/preview/preview_interface.h"
#include "platform/machine_root.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/path_mapping.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messages.h"
#include "platform/ui/responder.h"
#include "platform/ui/window.h"

namespace {

using DialogEntry = HGLOBAL (*)(HWND, HMODULE, WATERMARKINFO*, int*, DWORD*, DWORD, int, int, int, int, int, int,
                                int, void*);
using TextEntry = void (*)(WATERMARKINFO, char*);

WATERMARKINFO Entry(int kind, const char* text, WORD position, WORD size) {
  WATERMARKINFO entry{};
  entry.kind = static_cast<DWORD>(kind);
  std::strncpy(reinterpret_cast<char*>(&entry) + 10, text, 79);
  entry.position = position;
  entry.size_percent = size;
  entry.colour = 0x0000FF;  // blue (the lowest byte)
  return entry;
}

class WatermarkLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    module_ = LoadLibraryA("C:\\WINDOWS\\SYSTEM\\watermark.dll");
    ASSERT_NE(module_, nullptr) << platform::LastModuleLoadError();
    dialog_ = reinterpret_cast<DialogEntry>(reinterpret_cast<void*>(GetProcAddress(module_, "WatermarkDialog")));
    text_ = reinterpret_cast<TextEntry>(reinterpret_cast<void*>(GetProcAddress(module_, "CreateTextWatermarkBitmap")));
    ASSERT_NE(dialog_, nullptr);
    ASSERT_NE(text_, nullptr);
    table_ = {Entry(0, "CONFIDENCIAL", 0, 20), Entry(1, "", 5, 30), Entry(0, "RASCUNHO", 2, 40)};
    std::strcpy(table_[1].picture_path, "C:\\MODEL\\logo.bmp");
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.lpszClassName = "WatermarkOwner";
    RegisterClassA(&window_class);
    owner_ = CreateWindowExA(0, "WatermarkOwner", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    platform::ui::SetResponder(nullptr);
    if (owner_ != nullptr) DestroyWindow(owner_);
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // Runs the dialog with a responder acting on it; the returned table or NULL.
  HGLOBAL Run(const std::function<void(HWND)>& act, int& count, DWORD& index, void* help = nullptr) {
    int shown = 0;
    platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
      if (event.kind != platform::ui::ModalKind::dialog || event.template_id != 100) return;
      ++shown;
      act(event.window);
    });
    HGLOBAL result = dialog_(owner_, nullptr, table_.data(), &count, &index, 0x10007,
                             300, 400, 5, 5, 5, 5, 0, help);
    platform::ui::SetResponder(nullptr);
    EXPECT_EQ(shown, 1) << "a real modal dialog";
    return result;
  }

  std::string LogText() const {
    std::ifstream in(platform::StateFolder() / "watermark-calls.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  platform::testing::ScopedMachineRoot root_;
  HMODULE module_ = nullptr;
  HWND owner_ = nullptr;
  DialogEntry dialog_ = nullptr;
  TextEntry text_ = nullptr;
  std::vector<WATERMARKINFO> table_;
};

// The user's answers: what comes back in the table, the count and the index.
// The position and size fields follow the entry number typed, so choosing an
// entry never gives it the values of the entry shown before; a chosen text
// entry comes back with a picture of its text.
TEST_F(WatermarkLibrary, AnswersTable) {
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
    bool returned;
    int index;       // as returned
    WORD position;   // of entry 2 afterwards
    WORD size;
    bool text_picture;  // entry 2 (a text) got a picture of its text
  } const cases[] = {
      {"cancel", [](HWND d) { SendMessageA(d, WM_COMMAND, IDCANCEL, 0); }, false, 1, 2, 40, false},
      {"ok unchanged", [](HWND d) { SendMessageA(d, WM_COMMAND, IDOK, 0); }, true, 1, 2, 40, false},
      {"choose another entry",
       [](HWND d) {
         SetDlgItemTextA(d, 1001, "2");
         SendMessageA(d, WM_COMMAND, IDOK, 0);
       },
       true, 2, 2, 40, true},
      {"choose and edit",
       [](HWND d) {
         SetDlgItemTextA(d, 1001, "2");
         SetDlgItemTextA(d, 1002, "9");
         SetDlgItemTextA(d, 1003, "50");
         SendMessageA(d, WM_COMMAND, IDOK, 0);
       },
       true, 2, 9, 50, true},
      {"retyped digit by digit",
       [](HWND d) {
         SetDlgItemTextA(d, 1001, "");
         SetDlgItemTextA(d, 1001, "2");
         SendMessageA(d, WM_COMMAND, IDOK, 0);
       },
       true, 2, 2, 40, true},
      {"an index outside the table",
       [](HWND d) {
         SetDlgItemTextA(d, 1001, "7");
         SendMessageA(d, WM_COMMAND, IDOK, 0);
       },
       true, 7, 2, 40, false},
      {"no entry",
       [](HWND d) {
         SetDlgItemTextA(d, 1001, "-1");
         SendMessageA(d, WM_COMMAND, IDOK, 0);
       },
       true, -1, 2, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int count = 3;
    DWORD index = 0xABCD0001;  // the high half stays
    HGLOBAL result = Run(c.act, count, index);
    ASSERT_EQ(result != nullptr, c.returned);
    EXPECT_EQ(index >> 16, 0xABCDu);
    EXPECT_EQ(static_cast<SHORT>(index & 0xFFFF), c.index);
    if (result == nullptr) continue;
    ASSERT_EQ(count, 3);
    const auto* returned = static_cast<const WATERMARKINFO*>(result);
    EXPECT_EQ(returned[2].position, c.position);
    EXPECT_EQ(returned[2].size_percent, c.size);
    const std::string picture(returned[2].picture_path, strnlen(returned[2].picture_path, 260));
    if (c.text_picture) {
      char made[260] = {};
      text_(table_[2], made);
      EXPECT_EQ(picture, made);
    } else {
      EXPECT_EQ(picture, "");
    }
    EXPECT_EQ(std::memcmp(&returned[0], &table_[0], sizeof(WATERMARKINFO)), 0);
    EXPECT_EQ(std::memcmp(&returned[1], &table_[1], sizeof(WATERMARKINFO)), 0);
    EXPECT_EQ(GlobalFree(result), nullptr);
  }
}

// A freely placed entry whose size the user changed keeps its top-left
// corner and gets the rectangle of its new box (the preview draws it from the
// corner, the printed page centres it in the rectangle); other entries keep
// their rectangles. Page 300 x 400, picture 400 x 100: the size is a share of
// the page's width, the height follows the picture (30 % x 0.75 / 4 = 562).
TEST_F(WatermarkLibrary, AResizedFreeEntryGetsTheRectangleOfItsNewBox) {
  std::string bmp(54, '\0');
  bmp[0] = 'B', bmp[1] = 'M', bmp[14] = 40, bmp[18] = static_cast<char>(400 & 0xFF), bmp[19] = 400 >> 8;
  bmp[22] = 100, bmp[26] = 1, bmp[28] = 1;
  const auto host = platform::HostPathFromWindowsPath("C:\\WINDOWS\\wide.bmp", true);
  ASSERT_TRUE(host);
  std::ofstream(*host, std::ios::binary) << bmp;
  std::strcpy(table_[1].picture_path, "C:\\WINDOWS\\wide.bmp");
  table_[1].left = 1000, table_[1].top = 2000, table_[1].right = 6000, table_[1].bottom = 3000;
  struct Case {
    const char* name;
    WORD position;
    WORD size_before;
    const char* size;  // typed
    DWORD right, bottom;
  } const cases[] = {
      {"free, resized", 9, 20, "30", 4000, 2562},
      {"free, size unchanged", 9, 30, "30", 6000, 3000},
      {"centred, resized", 0, 20, "50", 6000, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table_[1].position = c.position;
    table_[1].size_percent = c.size_before;
    int count = 3;
    DWORD index = 1;
    HGLOBAL result = Run(
        [&c](HWND d) {
          SetDlgItemTextA(d, 1003, c.size);
          SendMessageA(d, WM_COMMAND, IDOK, 0);
        },
        count, index);
    ASSERT_NE(result, nullptr);
    const WATERMARKINFO& entry = static_cast<const WATERMARKINFO*>(result)[1];
    EXPECT_EQ(+entry.left, 1000u);
    EXPECT_EQ(+entry.top, 2000u);
    EXPECT_EQ(+entry.right, c.right);
    EXPECT_EQ(+entry.bottom, c.bottom);
    GlobalFree(result);
  }
}

TEST_F(WatermarkLibrary, LogsItsArguments) {
  BYTE help[262] = {};
  std::strcpy(reinterpret_cast<char*>(help), "C:\\MODEL\\ajuda.hlp");
  help[260] = 3;
  int count = 3;
  DWORD index = 1;
  Run([](HWND d) { SendMessageA(d, WM_COMMAND, IDCANCEL, 0); }, count, index, help);
  char owner[32];
  std::snprintf(owner, sizeof owner, "%#llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(owner_)));
  EXPECT_EQ(LogText(), "WatermarkDialog owner=" + std::string(owner) +
            " resources=NULL count=3 index=1 header=7 size=300x400 fixed=5,5,5,5,0 "
            "help=\"C:\\MODEL\\ajuda.hlp\" flags=3\n");
}

TEST_F(WatermarkLibrary, PresetAnswersWithoutAResponder) {
  struct Case {
    const char* preset;
    bool returned;
    int index;
    WORD position;
  } const cases[] = {
      {"[Dialog]\r\nCancel=1\r\n", false, 0, 0},
      {"[Dialog]\r\nIndex=2\r\nPosition=9\r\nSize=50\r\n", true, 2, 9},
      {"[Dialog]\r\nIndex=5\r\n", true, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    std::ofstream(platform::StateFolder() / "watermark.ini") << c.preset;
    int count = 3;
    DWORD index = 0;
    HGLOBAL result = dialog_(nullptr, nullptr, table_.data(), &count, &index, 0, 1, 1, 5, 5, 5, 5, 0, nullptr);
    ASSERT_EQ(result != nullptr, c.returned);
    EXPECT_EQ(static_cast<SHORT>(index & 0xFFFF), c.index);
    if (result == nullptr) continue;
    if (c.index == 2) {
      EXPECT_EQ(static_cast<const WATERMARKINFO*>(result)[2].position, c.position);
      EXPECT_EQ(static_cast<const WATERMARKINFO*>(result)[2].size_percent, 50);
    }
    GlobalFree(result);
  }
}

// The text's picture: a 1-bit .BMP in the temporary folder, black ink on
// white, the same file for the same entry, another for another text. The ink
// must be black: the printed page gives a text watermark its colour and
// density only in black colour-table entries, as the preview's colour tint
// does only for black, so a picture already in the colour printed at full
// strength while the preview showed it at the entry's density.
TEST_F(WatermarkLibrary, TextPictures) {
  char first[260] = {};
  char again[260] = {};
  char other[260] = {};
  text_(table_[0], first);
  text_(table_[0], again);
  text_(table_[2], other);
  EXPECT_EQ(std::string(first).rfind("C:\\WINDOWS\\TEMP\\", 0), 0u) << first;
  EXPECT_STREQ(first, again);
  EXPECT_STRNE(first, other);
  const auto host = platform::HostPathFromWindowsPath(first, false);
  ASSERT_TRUE(host);
  std::ifstream in(*host, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 62u);
  auto dword = [&bytes](std::size_t at) {
    return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  ASSERT_EQ(bytes[28], 1) << "a palette picture";
  ASSERT_EQ(dword(10), 62u);
  EXPECT_EQ(dword(54), 0x00000000u) << "entry 0, the ink, black";
  EXPECT_EQ(dword(58), 0x00FFFFFFu) << "entry 1 white";
  const std::size_t stride = (dword(18) + 31) / 32 * 4;
  ASSERT_EQ(bytes.size(), 62 + stride * dword(22));
  bool ink = false, paper = false;
  for (std::size_t row = 0; row < dword(22); ++row)
    for (std::size_t x = 0; x < dword(18); ++x) {
      const bool white = bytes[62 + row * stride + x / 8] & (0x80 >> (x % 8));
      (white ? paper : ink) = true;
    }
  EXPECT_TRUE(ink);
  EXPECT_TRUE(paper);
}

}  // namespace
