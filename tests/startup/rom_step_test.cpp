// The ROM-set step of start-up: folder choice, the missing-ROM line and the message box.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "platform/message_box.h"

namespace {
// Runs core_check_rom_sets in a fresh temporary folder, against a descriptor that asks for two
// small files. Each test builds the ROM folders it wants, makes the call and then checks the
// result, the captured output and what fake_box recorded. The descriptor pointer, run options, box
// handler and working directory are process-wide, so SetUp replaces them before the call and
// TearDown puts back the pointer, handler and directory.
const RomFileSpec kFiles[] = {
    {"a.bin", 16, nullptr, nullptr, 0},
    {"b.bin", 8, nullptr, nullptr, 0},
};
const char* const kZips[] = {"one.zip", "two.zip", "three.zip"};

int g_boxes;
std::string g_box_title, g_box_text;
// Copies both texts into strings, so the tests can compare them after the call has returned.
void fake_box(MessageBoxKind kind, const char* title, const char* text) {
    EXPECT_EQ(kind, MSGBOX_ERROR);
    g_boxes++;
    g_box_title = title;
    g_box_text = text;
}

// A failed ASSERT here leaves just this helper; the calling test carries on without the file.
void write_file(const std::string& path, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    for (size_t i = 0; i < size; i++) fputc(0, f);
    fclose(f);
}

class RomStep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        // mkdtemp writes the final name over the X's, so this must be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/rom_step_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        saved_desc_ = game_desc;
        // The copy keeps the linked descriptor untouched; game_desc points into this fixture until
        // TearDown.
        desc_ = *game_desc;
        desc_.title = "Test Game";
        desc_.builtin_rom_check = 0;
        desc_.rom_files = kFiles;
        desc_.rom_file_count = 2;
        desc_.zip_names = kZips;
        desc_.zip_count = 3;
        game_desc = &desc_;
        run_options_reset(&run_opts);
        g_boxes = 0;
        message_box_set_handler(fake_box);
    }
    void TearDown() override {
        message_box_set_handler(nullptr);
        game_desc = saved_desc_;
        // Leaves the temporary folder before deleting it.
        ASSERT_EQ(chdir(old_cwd_), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void make_set(const char* folder) {
        mkdir(folder, 0755);
        write_file(std::string(folder) + "/a.bin", 16);
        write_file(std::string(folder) + "/b.bin", 8);
    }
    char old_cwd_[PATH_MAX];
    std::string dir_;
    const GameDescriptor* saved_desc_;
    GameDescriptor desc_;
};

TEST_F(RomStep, MissingSetsGiveTheLineAndInWindowRunsTheBox) {
    struct Case {
        bool windowed;
        int boxes;
    } cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        g_boxes = 0;
        // Set again for each case, because the check can change rom_dir, as FolderChoice shows.
        run_opts.rom_dir = "extracted";
        testing::internal::CaptureStdout();
        EXPECT_FALSE(core_check_rom_sets(c.windowed));
        std::string out = testing::internal::GetCapturedStdout();
        // rfind with position 0 can match only at the start, so this is a prefix test; the text
        // after the colon is left open.
        EXPECT_EQ(out.rfind("Test Game needs its ROMs (one.zip, two.zip and three.zip): ", 0), 0u) << out;
        EXPECT_EQ(g_boxes, c.boxes);
        if (c.boxes) {
            EXPECT_EQ(g_box_title, "Test Game");
            EXPECT_EQ(g_box_text.rfind("Test Game needs its ROMs.\n\nPut one.zip, two.zip and three.zip (the MAME "
                                       "ROM sets) in the \"roms\" folder next to this program, then start it "
                                       "again.\n\n(",
                                       0),
                      0u)
                << g_box_text;
        }
    }
}

TEST_F(RomStep, FolderChoice) {
    struct Case {
        bool in_extracted, in_roms;
        const char* word;  // ROM folder word, null = default
        bool ok;
        const char* folder_after;
    } cases[] = {
        {true, false, nullptr, true, "extracted"},
        {false, true, nullptr, true, "roms"},
        {true, true, nullptr, true, "extracted"},
        {false, true, "mine", false, "mine"},  // only the default folder falls back to "roms"
    };
    for (const Case& c : cases) {
        // The cases share one temporary folder, so sets made by the previous case must go first.
        ASSERT_EQ(system("rm -rf extracted roms mine"), 0);
        if (c.in_extracted) make_set("extracted");
        if (c.in_roms) make_set("roms");
        run_opts.rom_dir = c.word ? c.word : "extracted";
        testing::internal::CaptureStdout();
        EXPECT_EQ(core_check_rom_sets(true), c.ok);
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(run_opts.rom_dir, c.folder_after);
        // The check runs as windowed here, so a failure must also raise one box.
        EXPECT_EQ(g_boxes, c.ok ? 0 : 1);
        g_boxes = 0;
    }
}
}  // namespace
