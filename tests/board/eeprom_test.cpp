// EEPROM: initial fill, loading the user's file (with .tmp recovery), saving through
// a temporary file (also when the write fails half-way), settings records and setters.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/eeprom.h"
#include "core/m68k_memory.h"
#include "platform/atomic_save.h"
#include "tests/board/board_fixture.h"

namespace {

// Each test gets its own scratch folder, so files left by one test cannot be loaded by another.
class EepromTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        ASSERT_FALSE(scratch.path.empty());
    }
    // Null brings back the normal writer. Doing it here also covers a test that an ASSERT ended
    // early, which would otherwise leave its failing writer to the next one.
    void TearDown() override { save_set_writer(nullptr); }
    std::string path(const char* name) const { return scratch / name; }
    TempDir scratch;  // removed with the fixture
};

// Test data that shows misplaced blocks. As 13 * 256 is a multiple of 256, the first term alone
// would repeat every 256 bytes; i >> 8 makes byte 256 differ from byte 0 by one. Different seeds
// tell two files apart.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(i * 13 + seed + (i >> 8));
    return v;
}

// Points at the live image in board memory, so a write through it is a change the next save can
// see.
uint8_t* image() { return board_mem()->eeprom; }

// ---- initial fill ----
struct FillCase {
    const char* name;
    bool named;           // the descriptor names a default image
    long file_size;       // -1: missing
    const char* fill;     // ZV_EEPROM_FILL, null = unset
    int first;            // expected image[0]; -1: from the file
    int last;             // expected image[8191]; -1: from the file
    const char* message;  // expected stderr text ("%s" = the default image's path)
};

// The switch is read as a C number: "017" is octal 15, and "300" is 0x12C, of which 0x2C is kept.
// The short image loads 100 bytes and leaves the 0xA5 that was there before, so its last byte
// differs from a blank 0xFF.
const FillCase kFill[] = {
    {"complete default image", true, 8192, nullptr, -1, -1, ""},
    {"longer default image: first 8192 bytes", true, 9000, nullptr, -1, -1, ""},
    {"short default image keeps the rest", true, 100, nullptr, -1, 0xA5, "[HW] short eeprom\n"},
    {"missing default image fills 0xFF", true, -1, nullptr, 0xFF, 0xFF, "[HW] no %s -- EEPROM blank\n"},
    {"no default image, no fill switch", false, -1, nullptr, 0xFF, 0xFF, ""},
    {"fill switch in hex", false, -1, "0x12", 0x12, 0x12, ""},
    {"fill switch in octal", false, -1, "017", 0x0F, 0x0F, ""},
    {"fill switch keeps the low 8 bits", false, -1, "300", 0x2C, 0x2C, ""},
    {"fill switch zero", false, -1, "0", 0, 0, ""},
};

TEST_F(EepromTest, InitialFill) {
    for (const FillCase& c : kFill) {
        SCOPED_TRACE(c.name);
        board_test_reset();
        memset(image(), 0xA5, kEepromBytes);  // what the image held before
        g_test_desc.eeprom_default_rom = c.named ? "nvdef.bin" : nullptr;
        // Removes the previous case's file, since the cases share one folder and one name.
        unlink(path("nvdef.bin").c_str());
        std::vector<uint8_t> data = pattern(c.file_size > 0 ? (size_t)c.file_size : 0, 7);
        if (c.file_size >= 0) { ASSERT_TRUE(write_file(path("nvdef.bin"), data.data(), data.size())); }
        if (c.fill) setenv("ZV_EEPROM_FILL", c.fill, 1);
        testing::internal::CaptureStderr();
        eeprom_fill_default(scratch.path.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        unsetenv("ZV_EEPROM_FILL");
        char want[1200];
        // A message without %s leaves the path argument unused, which snprintf permits. The
        // comparison is exact, so an unexpected extra line fails too.
        snprintf(want, sizeof want, c.message, path("nvdef.bin").c_str());
        EXPECT_EQ(err, want);
        EXPECT_EQ(image()[0], c.first < 0 ? data[0] : c.first);
        // data[8191] is read only for rows with last = -1, and those have files of at least 8192
        // bytes.
        EXPECT_EQ(image()[8191], c.last < 0 ? data[8191] : c.last);
        if (c.file_size > 0) { EXPECT_EQ(memcmp(image(), data.data(), std::min<size_t>(data.size(), 8192)), 0); }
    }
}

// ---- loading the user's file ----
struct LoadCase {
    const char* name;
    long file_size;  // -1: missing
    long tmp_size;   // -1: none
    char source;     // 'f' file, 't' tmp, 'k' kept
    const char* message;
};

const LoadCase kLoad[] = {
    {"exact image", 8192, -1, 'f', "[HW] EEPROM loaded from %s\n"},
    {"one byte short", 8191, -1, 'k', "[HW] %s is not an EEPROM image (8191 bytes) -- ignored\n"},
    {"longer file reports 8193", 9000, -1, 'k', "[HW] %s is not an EEPROM image (8193 bytes) -- ignored\n"},
    {"one byte long", 8193, -1, 'k', "[HW] %s is not an EEPROM image (8193 bytes) -- ignored\n"},
    {"empty file", 0, -1, 'k', "[HW] %s is not an EEPROM image (0 bytes) -- ignored\n"},
    {"missing file", -1, -1, 'k', ""},
    {"missing file, complete .tmp is taken", -1, 8192, 't', "[HW] EEPROM loaded from %s\n"},
    {"missing file, torn .tmp is not", -1, 8000, 'k', ""},
    {"the file wins over a .tmp", 8192, 8192, 'f', "[HW] EEPROM loaded from %s\n"},
};

TEST_F(EepromTest, LoadUserFile) {
    for (const LoadCase& c : kLoad) {
        SCOPED_TRACE(c.name);
        board_test_reset();
        std::string file = path("ee.nv"), tmp = file + ".tmp";
        unlink(file.c_str());
        unlink(tmp.c_str());
        // Seeds 1 and 2 make the two files differ from the first byte, so the image shows which of
        // them was loaded.
        std::vector<uint8_t> fdata = pattern(c.file_size > 0 ? (size_t)c.file_size : 0, 1);
        std::vector<uint8_t> tdata = pattern(c.tmp_size > 0 ? (size_t)c.tmp_size : 0, 2);
        if (c.file_size >= 0) { ASSERT_TRUE(write_file(file, fdata.data(), fdata.size())); }
        if (c.tmp_size >= 0) { ASSERT_TRUE(write_file(tmp, tdata.data(), tdata.size())); }
        memset(image(), 0x3C, kEepromBytes);
        testing::internal::CaptureStderr();
        board_eeprom_load(file.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        char want[1200];
        snprintf(want, sizeof want, c.message, file.c_str());
        // An empty message is found in any text, so this check says nothing for the silent cases;
        // the next line covers them by requiring that no [HW] line appears.
        EXPECT_NE(err.find(want), std::string::npos) << err;
        if (!*c.message) { EXPECT_EQ(err.find("[HW]"), std::string::npos) << err; }
        const uint8_t* expect = c.source == 'f' ? fdata.data() : c.source == 't' ? tdata.data() : nullptr;
        if (expect) {
            EXPECT_EQ(memcmp(image(), expect, kEepromBytes), 0);
        } else {
            EXPECT_EQ(image()[0], 0x3C);
            EXPECT_EQ(image()[8191], 0x3C);
        }
        // Taking the .tmp also has to put it under the real name, so that the next start finds a
        // normal file.
        if (c.source == 't') {
            EXPECT_EQ(file_size(file), 8192);  // recovered into place
        }
        // Holds for ignored and missing files as well: after a load attempt the saved copy equals
        // the image and the path is kept, so a later save writes only real changes.
        EepromImage* ee = eeprom_state();
        EXPECT_TRUE(ee->loaded);
        EXPECT_EQ(memcmp(ee->saved, image(), kEepromBytes), 0);
        EXPECT_EQ(std::string(ee->path), file);
    }
}

// ---- saving ----
TEST_F(EepromTest, SaveWritesOnlyAfterAChange) {
    // The file does not exist yet, so the load takes the 0xFF image as the saved state and the
    // first save finds no difference.
    std::string file = path("ee.nv");
    memset(image(), 0xFF, kEepromBytes);
    board_eeprom_load(file.c_str());
    board_eeprom_save();
    EXPECT_EQ(file_size(file), -1) << "unchanged image written";
    image()[0x123] = 0x42;
    board_eeprom_save();
    ASSERT_EQ(file_size(file), 8192);
    // One changed byte causes the whole image to be written. The .tmp has to be gone afterwards,
    // and the saved copy must match again.
    std::string disk = read_file(file);
    EXPECT_EQ(memcmp(disk.data(), image(), kEepromBytes), 0);
    EXPECT_EQ(file_size(file + ".tmp"), -1);
    EXPECT_EQ(memcmp(eeprom_state()->saved, image(), kEepromBytes), 0);
    // Saved copy caught up: the next save does not write again.
    unlink(file.c_str());
    board_eeprom_save();
    EXPECT_EQ(file_size(file), -1);
}

TEST_F(EepromTest, NothingIsSavedWithoutALoad) {
    std::string file = path("ee.nv");
    // The path is filled in and the image changed, so the only thing left to hold the save back is
    // that no load took place.
    snprintf(eeprom_state()->path, sizeof eeprom_state()->path, "%s", file.c_str());
    image()[0] ^= 1;
    board_eeprom_save();
    EXPECT_EQ(file_size(file), -1);
}

// Stands in for a full disk: it really writes half, 4096 bytes of an 8192-byte image, and reports
// the short count, which the saver must take as a failure.
size_t half_writer(int fd, const void* data, size_t size) {
    return (size_t)write(fd, data, size / 2);
}

TEST_F(EepromTest, SaveFailingHalfWayKeepsThePreviousImage) {
    std::string file = path("ee.nv");
    std::vector<uint8_t> old = pattern(8192, 9);
    ASSERT_TRUE(write_file(file, old.data(), old.size()));
    testing::internal::CaptureStderr();
    board_eeprom_load(file.c_str());
    testing::internal::GetCapturedStderr();
    // Two failed saves with a further change in between must give one message, not one per
    // attempt.
    image()[10] ^= 0xFF;
    save_set_writer(half_writer);
    testing::internal::CaptureStderr();
    board_eeprom_save();
    image()[11] ^= 0xFF;
    board_eeprom_save();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[HW] cannot save the EEPROM"), 1) << err;
    EXPECT_EQ(read_file(file), std::string(old.begin(), old.end()));
    EXPECT_EQ(file_size(file + ".tmp"), -1);
    // The saved copy has to stay at the old contents. If it moved on after a failure, the image
    // would look unchanged and the retry below would write nothing.
    EXPECT_EQ(memcmp(eeprom_state()->saved, old.data(), kEepromBytes), 0) << "saved copy moved on";
    // The next save with a working writer catches up.
    save_set_writer(nullptr);
    board_eeprom_save();
    // The retry writes the current image, so both changed bytes, 10 and 11, reach the file.
    EXPECT_EQ(read_file(file), std::string((const char*)image(), kEepromBytes));
}

TEST_F(EepromTest, SaveKilledByTheFileSizeLimitKeepsThePreviousImage) {
    std::string file = path("ee.nv");
    std::vector<uint8_t> old = pattern(8192, 4);
    ASSERT_TRUE(write_file(file, old.data(), old.size()));
    // The size limit and the signal it raises apply to a whole process, so the save runs in a
    // child and the test itself survives.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child dies with SIGXFSZ part-way through the temporary file; no core file
        // is left behind where core dumps are on.
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // Half the image size: the write can get 4096 bytes into the temporary file before the
        // limit stops it. The old file is only read, which the limit does not affect.
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        freopen("/dev/null", "w", stderr);
        board_eeprom_load(file.c_str());
        memset(image(), 0x11, kEepromBytes);
        board_eeprom_save();
        // Reached only if the save returns. _exit keeps the child from running the rest of the
        // test and from flushing output buffers copied from the parent.
        _exit(0);
    }
    int status = 0;
    // The files may be examined only once the child has ended.
    waitpid(pid, &status, 0);
    EXPECT_EQ(read_file(file), std::string(old.begin(), old.end()));
    // A torn .tmp (if left) is not taken over the good file, nor when it is missing.
    long tmp = file_size(file + ".tmp");
    // Both outcomes are allowed: the saver may have removed its partial file, or died before it
    // could.
    EXPECT_TRUE(tmp == -1 || tmp < 8192) << tmp;
    // With the good file gone a partial .tmp is the only candidate, and the marker 0x77 must
    // survive the load.
    unlink(file.c_str());
    memset(image(), 0x77, kEepromBytes);
    testing::internal::CaptureStderr();
    board_eeprom_load(file.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(image()[0], 0x77);
}

TEST_F(EepromTest, SaveIntoAMissingFolderFailsQuietlyAndRetries) {
    std::string file = path("no-such-folder/ee.nv");
    // Loading from a missing folder still records the path and marks the image as loaded, which is
    // what lets the save succeed once the folder exists.
    board_eeprom_load(file.c_str());
    image()[0] ^= 1;
    testing::internal::CaptureStderr();
    board_eeprom_save();
    board_eeprom_save();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[HW] cannot save the EEPROM"), 1) << err;
    ASSERT_EQ(mkdir(path("no-such-folder").c_str(), 0755), 0);
    board_eeprom_save();
    EXPECT_EQ(file_size(file), 8192);
}

TEST_F(EepromTest, OverlongFileNameIsNeitherLoadedNorSaved) {
    // 600 letters plus the folder do not fit the stored path. The load refuses instead of cutting
    // the name, and since loaded stays false the save does nothing although the image has changed.
    std::string name = scratch / std::string(600, 'e');
    testing::internal::CaptureStderr();
    board_eeprom_load(name.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("too long"), std::string::npos) << err;
    EXPECT_FALSE(eeprom_state()->loaded);
    image()[0] ^= 1;
    board_eeprom_save();
    EXPECT_EQ(file_size(name.substr(0, 511)), -1);
    EXPECT_EQ(file_size(name.substr(0, 511) + ".tmp"), -1);
}

// ---- settings records ----
void make_record(uint32_t off, uint8_t seed, bool valid) {
    uint8_t* r = image() + off;
    for (int i = 0; i < 30; i++) r[i] = (uint8_t)(seed + i * 3);
    uint16_t c = eeprom_record_check(r);
    if (!valid) c ^= 0x0100;
    r[30] = (uint8_t)(c >> 8);
    r[31] = (uint8_t)c;
}

TEST_F(EepromTest, CheckWordIsTheComplementOfTheByteSum) {
    uint8_t rec[32];
    memset(rec, 0xFF, sizeof rec);
    // 30 bytes of 0xFF add up to 7650, 0x1DE2, and its complement is 0xE21D. The check word itself
    // is not part of the sum, so storing it does not alter the result.
    EXPECT_EQ(eeprom_record_check(rec), 0xE21D);
    EXPECT_FALSE(eeprom_record_valid(rec));  // blank: 0xFFFF != 0xE21D
    rec[30] = 0xE2;
    rec[31] = 0x1D;
    EXPECT_TRUE(eeprom_record_valid(rec));
    memset(rec, 0, sizeof rec);
    EXPECT_EQ(eeprom_record_check(rec), 0xFFFF);
}

enum Setter { FREE_PLAY, WHEEL_MOTOR, CABINET };

struct SetterCase {
    const char* name;
    bool valid[4];  // play, play copy, cabinet, cabinet copy
    Setter setter;
    int arg;
    uint8_t field;  // expected stored byte in valid copies and the live copy
};

// The wheel motor byte is inverted: on is stored as 0. Cabinet 9 is stored as 1, because the
// numbers wrap after 8. With blank records the setter has no valid copy to update, but the live
// copy in work RAM still changes.
const SetterCase kSetters[] = {
    {"free play on, both copies valid", {true, true, true, true}, FREE_PLAY, 1, 1},
    {"free play off", {true, true, true, true}, FREE_PLAY, 0, 0},
    {"free play, second copy invalid", {true, false, true, true}, FREE_PLAY, 1, 1},
    {"blank records: live copy only", {false, false, false, false}, FREE_PLAY, 1, 1},
    {"wheel motor on stores 0", {true, true, true, true}, WHEEL_MOTOR, 1, 0},
    {"wheel motor off stores 1", {true, true, true, true}, WHEEL_MOTOR, 0, 1},
    {"wheel motor, first copy invalid", {true, true, false, true}, WHEEL_MOTOR, 0, 1},
    {"cabinet 7", {true, true, true, true}, CABINET, 7, 7},
    {"cabinet 9 acts as 1", {true, true, true, true}, CABINET, 9, 1},
    {"cabinet on blank records", {false, false, false, false}, CABINET, 3, 3},
};

uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

TEST_F(EepromTest, SettersWriteValidRecordsAndTheLiveCopies) {
    // Same order as SetterCase::valid, with a record next to its copy; the index arithmetic below
    // depends on it.
    const uint32_t recs[4] = {kEeRecPlay, kEeRecPlayCopy, kEeRecCabinet, kEeRecCabinetCopy};
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.name);
        board_test_reset();
        memset(image(), 0xFF, kEepromBytes);
        // The seeds 0x05, 0x25, 0x45 and 0x65 give each record other data. Records not made here
        // stay blank and so fail their check.
        for (int i = 0; i < 4; i++)
            if (c.valid[i]) make_record(recs[i], (uint8_t)(0x20 * i + 5), true);
        std::vector<uint8_t> before(image(), image() + kEepromBytes);
        int first = c.setter == FREE_PLAY ? 0 : 2;
        // Offset of the setting inside its record: 3 for free play, 17 for the wheel motor, 0 for
        // the cabinet number.
        uint32_t field = c.setter == FREE_PLAY ? 3 : c.setter == WHEEL_MOTOR ? 17 : 0;
        switch (c.setter) {
        case FREE_PLAY: board_set_free_play(c.arg); break;
        case WHEEL_MOTOR: board_set_wheel_motor(c.arg); break;
        case CABINET: board_set_link_cabinet(c.arg); break;
        }
        for (int i = 0; i < 4; i++) {
            const uint8_t* r = image() + recs[i];
            const uint8_t* b = before.data() + recs[i];
            // Only valid copies of the setter's own pair may change. An invalid copy must stay as
            // it was, not be repaired.
            bool touched = (i == first || i == first + 1) && c.valid[i];
            SCOPED_TRACE(testing::Message() << "record copy " << i);
            if (!touched) {
                EXPECT_EQ(memcmp(r, b, 32), 0);
                continue;
            }
            EXPECT_EQ(r[field], c.field);
            EXPECT_TRUE(eeprom_record_valid(r));
            // The check word moves by exactly the change of the field.
            EXPECT_EQ(rd16(r + 30), (uint16_t)(rd16(b + 30) - (c.field - b[field])));
            for (uint32_t k = 0; k < 30; k++)
                if (k != field) { EXPECT_EQ(r[k], b[k]) << "byte " << k; }
        }
        // Nothing outside the four records changed.
        EXPECT_EQ(memcmp(image(), before.data(), 0x280), 0);
        // The two compares leave out 0x280 to 0x2FF, 128 bytes, which is the size of four 32-byte
        // records.
        EXPECT_EQ(memcmp(image() + 0x300, before.data() + 0x300, kEepromBytes - 0x300), 0);
        const uint8_t* wr = board_mem()->work_ram;
        switch (c.setter) {
        case FREE_PLAY:
            EXPECT_EQ(wr[0x1043], c.field);
            EXPECT_EQ(board_get_free_play(), c.field != 0);
            break;
        case WHEEL_MOTOR: EXPECT_EQ(wr[0x1071], c.field); break;
        case CABINET:
            // The cabinet number also feeds derived words in work RAM: cabinet 7 gives 14, 112 and
            // 448, and then 7 itself.
            EXPECT_EQ(wr[0x1060], c.field);
            EXPECT_EQ(rd16(wr + 0x9158), 2 * c.field);
            EXPECT_EQ(rd16(wr + 0x915A), 16 * c.field);
            EXPECT_EQ(rd16(wr + 0x915C), 64 * c.field);
            EXPECT_EQ(rd16(wr + 0x91A0), c.field);
            break;
        }
    }
}

// -1 means the callback has not been called.
int g_cb_free_play = -1, g_cb_cabinet = -1;
void cb_set_free_play(int on) { g_cb_free_play = on; }
int cb_get_free_play() { return 0; }
void cb_set_cabinet(int n) { g_cb_cabinet = n; }

// Both records are valid, so the built-in writers would have changed them; an untouched image
// shows that the callbacks replaced them. The arguments are adjusted before the call: 0x101
// arrives as 1 and cabinet 13 as 5.
TEST_F(EepromTest, DescriptorCallbacksReplaceTheWriters) {
    g_test_desc.set_free_play = cb_set_free_play;
    g_test_desc.get_free_play = cb_get_free_play;
    g_test_desc.set_link_cabinet = cb_set_cabinet;
    make_record(kEeRecPlay, 1, true);
    make_record(kEeRecCabinet, 2, true);
    std::vector<uint8_t> before(image(), image() + kEepromBytes);
    board_set_free_play(0x101);
    board_set_link_cabinet(13);
    EXPECT_EQ(g_cb_free_play, 1);
    EXPECT_EQ(g_cb_cabinet, 5);
    EXPECT_EQ(memcmp(image(), before.data(), kEepromBytes), 0);
    // The live byte says on while the callback says off, so the false result can only come from
    // the callback.
    board_mem()->work_ram[0x1043] = 1;
    EXPECT_FALSE(board_get_free_play());
    EXPECT_EQ(board_mem()->work_ram[0x1060], 0);
}

}  // namespace
