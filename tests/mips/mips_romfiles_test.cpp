// ROM files of the MIPS board on the test game's table: the zips the build made with the
// real zip tool (stored, Deflate, ZIP64, nested, a folder, the older I/O dump), faults
// from the tests' own zip writer, the search's folders and caps, the dialog text and the
// loaders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_rom_files.h"
#include "core/zip_reader.h"
#include "games/testgame_mips/testgame_mips.h"
#include "tests/romset/romset_test_util.h"
#include "tests/romset/zip_writer.h"

namespace {

// Checks how the board's ROM files are taken from zips, searched for in folders and loaded into
// memory. Tests work with relative paths: read_all unpacks one zip into rom/, while ensure and
// unpack_msg run the whole search and fill extracted/. These three helpers leave what was printed
// to stderr in log, which the tests then compare with exact messages. Expected contents come from
// built_row, which reads the files the build made. Zips are either links to the build's own or put
// together in memory when a test needs a damaged one.
const std::string kBuild = TM_BUILD_DIR;

// The expected bytes of one row. An unreadable file fails the test but does not stop it; the
// caller then goes on with whatever was read.
std::string built_row(int row) {
    std::string s;
    EXPECT_TRUE(read_file(kBuild + "/extracted/" + tm_rom_files[row].name, &s)) << row;
    return s;
}

class MipsRoms : public RomTmp {
protected:
    // Replaced by each call of read_all, ensure or unpack_msg, so look at it before the next one.
    std::string log;
    // Places a zip of the build under any name the search should meet; a link saves copying the
    // data. The folder part of the name is created first, and a name without a slash goes into the
    // current folder.
    void link_zip(const std::string& built, const std::string& as) {
        size_t slash = as.rfind('/');
        if (slash != std::string::npos) mkdirs(as.substr(0, slash));
        ASSERT_EQ(symlink((kBuild + "/zips/" + built).c_str(), as.c_str()), 0) << as;
    }
    // Fills the folder with links to each row's built file. Unlinking a row there removes only the
    // link, so the build's files stay whole.
    void copy_rows(const std::string& folder) {
        mkdirs(folder);
        for (int r = 0; r < TM_ROW_COUNT; r++)
            ASSERT_EQ(symlink((kBuild + "/extracted/" + tm_rom_files[r].name).c_str(),
                              (folder + "/" + tm_rom_files[r].name).c_str()),
                      0);
    }
    // Returns how many rows were written. The message buffer starts empty, so msg is empty when
    // the call has nothing to report.
    int read_all(const std::string& zip, std::string* msg = nullptr) {
        char m[300] = "";
        ::testing::internal::CaptureStderr();
        int r = mb_file_read_all(zip.c_str(), "rom", tm_rom_files, TM_ROW_COUNT, m, sizeof m);
        log = ::testing::internal::GetCapturedStderr();
        if (msg) *msg = m;
        return r;
    }
    // Returns 1 when the folder is complete afterwards and 0 when rows are still missing. A null
    // program folder leaves the places beside the program out of the search.
    int ensure(const char* program_folder = nullptr) {
        ::testing::internal::CaptureStderr();
        int r = mb_romset_ensure("extracted", program_folder);
        log = ::testing::internal::GetCapturedStderr();
        return r;
    }
    // Drops the result and returns the message, which is what its callers compare. The 2 is the
    // number of names in tm_zip_names.
    std::string unpack_msg(const char* program_folder = nullptr) {
        char m[512] = "";
        ::testing::internal::CaptureStderr();
        mb_romset_unpack("extracted", program_folder, tm_zip_names, 2, tm_rom_files, TM_ROW_COUNT, m, sizeof m);
        log = ::testing::internal::GetCapturedStderr();
        return m;
    }
};

TEST_F(MipsRoms, EachGeneratedZipSuppliesItsRows) {
    struct Case {
        const char* zip;
        // The number of files the zip must supply, which can be more than the rows compared below.
        // tm_nested.zip gives 22: the 21 of testgame_mips.zip inside it and tm_io.bin.
        int written;
        std::vector<int> rows;
        const char* line;  // a line the unpack must log, or null
    } cases[] = {
        {"testgame_mips.zip", 21, {TM_ROW_MAIN1, TM_ROW_SUB, TM_ROW_DATA3, TM_ROW_WAVE1, TM_ROW_POINT0L, TM_ROW_TEX0}, nullptr},
        {"velto_tmio.zip", 1, {TM_ROW_IO}, nullptr},
        {"tm_store.zip", 4, {TM_ROW_MAIN1, TM_ROW_MAIN2, TM_ROW_SUB, TM_ROW_IO}, nullptr},
        {"tm_zip64.zip", 21, {TM_ROW_MAIN2, TM_ROW_DATA0, TM_ROW_WAVE0}, nullptr},
        {"tm_nested.zip", 22, {TM_ROW_MAIN1, TM_ROW_IO, TM_ROW_WAVE1}, "  reading testgame_mips.zip inside tm_nested.zip\n"},
        // By CRC under another name in a folder, by base name in a folder, a name in
        // capitals at the top level.
        {"tm_folder.zip", 4, {TM_ROW_MAIN1, TM_ROW_SUB, TM_ROW_DATA0, TM_ROW_WAVE0}, nullptr},
        {"tm_altcrc.zip", 1, {TM_ROW_IO}, "  tm_io_old.bin: the CRC32 08C006F2 dump, converted to E3FBDB6E (tm_io.bin)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zip);
        std::string msg;
        EXPECT_EQ(read_all(kBuild + "/zips/" + c.zip, &msg), c.written) << msg;
        // Compared with == inside EXPECT_TRUE, so a mismatch does not print megabytes of binary
        // data.
        for (int row : c.rows) EXPECT_TRUE(get(std::string("rom/") + tm_rom_files[row].name) == built_row(row)) << row;
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
        // Empties rom/ for the next case, so that files left by one zip cannot pass as written by
        // another. Rows that are not there are simply skipped.
        for (int r = 0; r < TM_ROW_COUNT; r++) unlink((std::string("rom/") + tm_rom_files[r].name).c_str());
    }
    // The -fz zip carries the ZIP64 end record and its locator.
    std::string z64;
    // The bytes are checked directly, because a zip without these records would unpack just as
    // well and the case would no longer test ZIP64.
    ASSERT_TRUE(read_file(kBuild + "/zips/tm_zip64.zip", &z64));
    EXPECT_NE(z64.find(std::string("PK\x06\x07", 4)), std::string::npos);
    EXPECT_NE(z64.find(std::string("PK\x06\x06", 4)), std::string::npos);
}

TEST_F(MipsRoms, CompleteFolderOpensNothing) {
    copy_rows("extracted");
    // A usable zip lies ready, so the empty log shows that the search did not even begin.
    link_zip("testgame_mips.zip", "roms/testgame_mips.zip");
    EXPECT_EQ(ensure(), 1);
    EXPECT_EQ(log, "");
}

TEST_F(MipsRoms, SearchFillsTheFolderAndKeepsWhatIsThere) {
    mkdirs("extracted");
    // Only the size decides whether a file already in the folder is kept: 5 bytes here against the
    // 524288 the row needs.
    put("extracted/tm_sub.bin", "short");  // wrong size: replaced
    // 2 << 20 is 2097152 bytes, exactly the size of tm_main1.bin. The content is plainly wrong, so
    // finding it unchanged proves that the file was not overwritten.
    std::string mine(2u << 20, 'm');       // right size: kept, whatever it holds
    put("extracted/tm_main1.bin", mine);
    // The nested zip goes by the expected name, so this one file supplies every row, including
    // tm_io.bin.
    link_zip("tm_nested.zip", "roms/testgame_mips.zip");
    EXPECT_EQ(ensure("."), 1) << log;
    EXPECT_NE(log.find("[ROM] extracted/tm_main2.bin missing: looking for testgame_mips.zip (here, roms/, beside the "
                       "program)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Unpacking ROMs from roms/testgame_mips.zip into extracted ...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ROMs unpacked.\n[ROM] unpacked testgame_mips.zip into extracted/\n"), std::string::npos) << log;
    EXPECT_TRUE(get("extracted/tm_sub.bin") == built_row(TM_ROW_SUB));
    EXPECT_TRUE(get("extracted/tm_main1.bin") == mine);
    // Null means that no row is missing.
    EXPECT_EQ(mb_rom_first_missing("extracted", tm_rom_files, TM_ROW_COUNT), nullptr);
}

// testgame_mips.zip lacks tm_io.bin, so the folder can only become complete if the second zip is
// found as well. Its file name matches no fixed name, only the maker's word, and its older dump
// must be converted on the way.
TEST_F(MipsRoms, TheOtherSetIsFoundByItsMakerWord) {
    link_zip("testgame_mips.zip", "testgame_mips.zip");
    link_zip("tm_altcrc.zip", "roms/VELTO_old_io.ZIP");  // scanned, any case
    EXPECT_EQ(ensure(), 1) << log;
    EXPECT_TRUE(get("extracted/tm_io.bin") == built_row(TM_ROW_IO));
}

TEST_F(MipsRoms, MemberFaultsLeaveTheirReason) {
    std::string sub = built_row(TM_ROW_SUB);
    std::string other = sub;
    // One changed bit keeps the size and alters the checksum, so only the CRC test can reject this
    // member.
    other[5] ^= 1;
    TestMember unequal = zip_member("tm_sub.bin", sub, 0);
    // A stored member must have equal packed and unpacked sizes; here the packed size is given as
    // one byte less.
    unequal.comp_delta = -1;
    struct Case {
        const char* label;
        TestMember m;
        // Also serves as a format string below: one note has a %08X for the checksum, the others
        // ignore the extra argument.
        const char* note;
    } cases[] = {
        {"stored, unequal sizes", unequal,
         "\"tm_sub.bin\" in testgame_mips.zip is compressed with method 0, which this program cannot read (re-zip it with "
         "ordinary Deflate or Store)"},
        {"another dump", zip_member("TM_SUB.bin", other, 8),
         "\"TM_SUB.bin\" in testgame_mips.zip is not the expected dump (CRC32 %08X, MAME's is 0ED2C375): a different version or "
         "a bad dump"},
        {"wrong size", zip_member("tm_sub.bin", "0123456789", 8),
         "\"tm_sub.bin\" in testgame_mips.zip is 10 bytes, not the 524288 bytes this game uses (a different or damaged dump)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Overwrites the zip of the case before, so the search meets exactly one faulty member at
        // a time.
        put("roms/testgame_mips.zip", zip_build({c.m}));
        std::string msg = unpack_msg();
        char want[300];
        snprintf(want, sizeof want, c.note, zip_crc32((const uint8_t*)other.data(), other.size()));
        // The note belongs to the row, while its text quotes the member's own spelling: TM_SUB.bin
        // in capitals still reports under tm_sub.bin.
        EXPECT_EQ(std::string(mb_rom_note(TM_ROW_SUB)), want) << msg;
    }
    // An unusable member costs only its own row: the zip's good members are written.
    put("mixed.zip", zip_build({zip_member("tm_main2.bin", built_row(TM_ROW_MAIN2), 8),
                                zip_member("tm_sub.bin", "0123456789", 8)}));
    std::string m;
    EXPECT_EQ(read_all("mixed.zip", &m), 1) << m;
    EXPECT_TRUE(get("rom/tm_main2.bin") == built_row(TM_ROW_MAIN2));
    EXPECT_NE(std::string(mb_rom_note(TM_ROW_SUB)).find("is 10 bytes"), std::string::npos);
    // The search's message names the first missing row and its note.
    put("roms/testgame_mips.zip", zip_build({zip_member("tm_main1.bin", "xx", 8)}));
    // tm_main1.bin is the first row of the table that is missing, so it is the one named although
    // the others are missing too.
    EXPECT_EQ(unpack_msg(),
              "tm_main1.bin cannot be used: \"tm_main1.bin\" in testgame_mips.zip is 2 bytes, not the 2097152 bytes this "
              "game uses (a different or damaged dump)");
}

TEST_F(MipsRoms, StillMissingNamesChecksumOnlyForRowsWithOne) {
    copy_rows("extracted");
    struct Case {
        int row;
        // Only the start of the message is compared. tm_data2.bin has no checksum in the table, so
        // its text must not say "or checksum".
        const char* text;
    } cases[] = {
        {TM_ROW_SUB, "still missing tm_sub.bin -- no file of that name or checksum in roms/testgame_mips.zip (it "
                     "belongs at the top level of the zip); if your MAME set keeps it in a separate zip (a split or "
                     "non-merged set without devices), put that zip in the roms folder too (docs/ROM_CHECKSUMS.md "
                     "lists the files this game uses)"},
        {TM_ROW_DATA2, "still missing tm_data2.bin -- no file of that name in roms/testgame_mips.zip (it belongs"},
    };
    put("roms/testgame_mips.zip", zip_build({zip_member("unrelated.bin", "abc", 8)}));
    for (const Case& c : cases) {
        std::string path = std::string("extracted/") + tm_rom_files[c.row].name;
        // Takes away one row, so that the message has to name it; the link is put back at the end
        // of the turn to leave the next case with a single gap as well.
        unlink(path.c_str());
        std::string msg = unpack_msg();
        EXPECT_EQ(msg.rfind(c.text, 0), 0u) << msg;
        ASSERT_EQ(symlink((kBuild + "/" + path).c_str(), path.c_str()), 0);
    }
}

// Each of the 25 zips matches the maker's word but holds nothing useful, so the search keeps going
// until its limit: 24 are opened and the last one is left.
TEST_F(MipsRoms, TwentyFourZipsAtMost) {
    std::string z = zip_build({zip_member("unrelated.bin", "abc", 8)});
    for (int i = 0; i < 25; i++) {
        char name[32];
        snprintf(name, sizeof name, "velto_%02d.zip", i);
        put(name, z);
    }
    unpack_msg();
    EXPECT_EQ(count_of(log, "Unpacking ROMs from ./velto_"), 24) << log;
}

TEST_F(MipsRoms, NoZipAnywhereListsTheFolders) {
    struct Case {
        // The folder of the APPIMAGE file is searched ahead of the current one. For "/TM.AppImage"
        // that folder is "/", and adding "/roms" to it gives the "//roms" in the expected text.
        const char* appimage;
        const char* program;
        const char* text;
    } cases[] = {
        {nullptr, nullptr, "no testgame_mips.zip found (looked in: ., roms)"},
        {nullptr, "/nonexistent/tm", "no testgame_mips.zip found (looked in: ., roms, /nonexistent/tm, /nonexistent/tm/roms)"},
        {"/nonexistent/apps/TM.AppImage", "/nonexistent/tm",
         "no testgame_mips.zip found (looked in: /nonexistent/apps, /nonexistent/apps/roms, ., roms, /nonexistent/tm, "
         "/nonexistent/tm/roms)"},
        {"/TM.AppImage", nullptr, "no testgame_mips.zip found (looked in: /, //roms, ., roms)"},
    };
    for (const Case& c : cases) {
        if (c.appimage)
            setenv("APPIMAGE", c.appimage, 1);
        else
            unsetenv("APPIMAGE");
        EXPECT_EQ(unpack_msg(c.program), c.text);
    }
    // The environment belongs to the whole process, so a value left here would change the folder
    // lists that later tests expect.
    unsetenv("APPIMAGE");
}

TEST_F(MipsRoms, DialogText) {
    EXPECT_EQ(ensure(), 0);
    // Read after ensure, because the last paragraph repeats in brackets the reason the search
    // ended with.
    EXPECT_EQ(std::string(mb_romset_dialog_text()),
              "MIPS Test Game needs its ROM file (no game data is included).\n\nPut testgame_mips.zip (the set the build "
              "generates) in the \"roms\" folder next to the game, then start it again.\n\n(no testgame_mips.zip found "
              "(looked in: ., roms))");
    EXPECT_NE(log.find("[ROM] no testgame_mips.zip found (looked in: ., roms)\n[ROM] Put testgame_mips.zip (the set the "
                       "build generates) in the roms/ folder beside the game.\n"),
              std::string::npos)
        << log;
}

TEST_F(MipsRoms, HardErrorsEndTheSearch) {
    // A plain file of that name makes it impossible to create the folder or anything in it.
    put("extracted", "a file where the folder should be");
    link_zip("testgame_mips.zip", "roms/testgame_mips.zip");
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(unpack_msg().rfind("cannot write extracted", 0), 0u);
    // The zip is opened once and not tried again after the write error.
    EXPECT_EQ(count_of(log, "Unpacking ROMs from"), 1);
}

// outer.zip holds a good tm_io.bin in two places, and neither may be used: one sits two zips deep,
// the other in a member whose stated size is over the limit. That is why the result is 0 rows.
TEST_F(MipsRoms, NestedZipsOneLevelAndBounded) {
    std::string inner = zip_build({zip_member("tm_io.bin", built_row(TM_ROW_IO), 8)});
    std::string deeper = zip_build({zip_member("inner.zip", inner, 0)});
    TestMember big = zip_member("big.zip", inner, 0);
    // Adds 1073741824 bytes to the size in the directory while the real data stays small. The
    // member has to be refused on the stated size alone, as its tm_io.bin would otherwise be found
    // one level down.
    big.size_delta = (1ll << 30);  // the directory claims more than 1 GB
    put("outer.zip", zip_build({zip_member("ctl\x1b.zip", deeper, 0), big}));
    std::string msg;
    EXPECT_EQ(read_all("outer.zip", &msg), 0) << msg;
    EXPECT_FALSE(exists("rom/tm_io.bin"));  // two levels down: not searched
    // The escape byte 0x1B in the member's name is printed as a question mark.
    EXPECT_NE(log.find("  reading ctl?.zip inside outer.zip\n"), std::string::npos) << log;  // no control bytes logged
    EXPECT_EQ(count_of(log, "  (big.zip inside outer.zip is larger than 1024 MB -- skipped)\n"), 1) << log;
}

TEST_F(MipsRoms, Loaders) {
    copy_rows("extracted");
    std::string m1 = built_row(TM_ROW_MAIN1), m2 = built_row(TM_ROW_MAIN2), sub = built_row(TM_ROW_SUB);
    std::string io = built_row(TM_ROW_IO);
    std::vector<uint8_t> main(mb_profile.main_rom_size);
    ASSERT_EQ(mb_profile_load_main_program("extracted", main.data()), 1);
    // The main program is woven from two files: even addresses come from tm_main2.bin, odd ones
    // from tm_main1.bin. The last k reaches byte 4194303, the end of both files.
    for (size_t k : {0ul, 1ul, 12345ul, (2ul << 20) - 1}) {
        EXPECT_EQ(main[2 * k], (uint8_t)m2[k]);
        EXPECT_EQ(main[2 * k + 1], (uint8_t)m1[k]);
    }
    std::vector<uint8_t> buf(512 * 1024);
    // One byte less than the file's 524288 is refused: the size asked for must fit the file
    // exactly.
    EXPECT_EQ(mb_profile_load_sub_program("extracted", buf.data(), 512 * 1024 - 1), 0);
    ASSERT_EQ(mb_profile_load_sub_program("extracted", buf.data(), 512 * 1024), 1);
    // The bytes of each pair are swapped while loading, so the file's second byte comes first in
    // memory.
    EXPECT_EQ(buf[0], (uint8_t)sub[1]);
    EXPECT_EQ(buf[1], (uint8_t)sub[0]);
    std::vector<uint8_t> iob(0x4000);
    ASSERT_EQ(mb_profile_load_io_program("extracted", iob.data(), 0x4000), 1);
    EXPECT_TRUE(std::string(iob.begin(), iob.end()) == io);
    // 0x4000 is the size of tm_io.bin, and one byte more cannot be supplied.
    EXPECT_EQ(mb_profile_load_io_program("extracted", iob.data(), 0x4001), 0);
    // The first game's I/O file is 256 KB: the board's 16 KB come from its start, more
    // than the file is refused.
    const MbRomFile big_io = {"io256.bin", 256 * 1024, nullptr, nullptr, 0, 0, nullptr};
    put("extracted/io256.bin", std::string(256 * 1024, 'i'));
    EXPECT_EQ(mb_load_prefix("extracted", &big_io, iob.data(), 0x4000), 1);
    // One byte larger than the 256 KB file, to test the limit itself.
    std::vector<uint8_t> huge(256 * 1024 + 1);
    EXPECT_EQ(mb_load_prefix("extracted", &big_io, huge.data(), 256 * 1024 + 1), 0);
    // Reading exactly: a short file and a missing one.
    put("extracted/short.bin", "0123456789");
    ::testing::internal::CaptureStderr();
    // The file holds 10 of the 16 bytes wanted. That counts as a failure and is logged with both
    // numbers, while a missing file gets its own message.
    EXPECT_EQ(mb_rom_read_file("extracted", "short.bin", buf.data(), 16), 0);
    EXPECT_EQ(mb_rom_read_file("extracted", "none.bin", buf.data(), 16), 0);
    EXPECT_EQ(mb_rom_read_file("extracted", "short.bin", buf.data(), 4), 1);  // longer is fine
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ROM] extracted/short.bin: 10 of 16 bytes\n[ROM] cannot read extracted/none.bin\n");
}

TEST_F(MipsRoms, FixupRewritesOnlyTheOlderIdentity) {
    std::string io = built_row(TM_ROW_IO);
    std::string old = io;
    // The text has 25 characters, so 26 copies its closing zero byte too.
    memcpy(&old[0x100], "velto ltd.;TMIO-1;Ver0.90", 26);
    tm_fix_io_identity((uint8_t*)old.data(), old.size());
    // The comparison covers the whole file: the older text must become the build's own, with no
    // byte changed elsewhere.
    EXPECT_TRUE(old == io);
    std::string cut = old.substr(0, 0x110);  // ends inside the span: unchanged
    // Sixteen bytes from 0x100 end exactly at 0x110, the end of the cut file. The older text
    // begins there but has no room to finish, so rewriting it would run past the buffer.
    memcpy(&cut[0x100], "velto ltd.;TMIO-1", 16);
    std::string before = cut;
    tm_fix_io_identity((uint8_t*)cut.data(), cut.size());
    EXPECT_TRUE(cut == before);
}

}  // namespace
