// One zip against a RomFileSpec table: matching, every member check and its note,
// hard errors, and the missing-file check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/rom_set.h"
#include "core/zip_reader.h"
#include "tests/romset/romset_test_util.h"
#include "tests/romset/zip_writer.h"

namespace {

// b.bin can be found by its path in the zip, its plain name or its alternative name. c.bin has
// size 0, so an empty member is a valid file for it.
const RomFileSpec kTable[] = {
    {"a.bin", 64, nullptr, nullptr, 0},
    {"b.bin", 100, "sub/b.bin", "b_alt.bin", 0},
    {"c.bin", 0, nullptr, nullptr, 0},
};
const int kCount = 3;

const std::string A = pattern_bytes(64, 1);
const std::string A2 = pattern_bytes(64, 9);
const std::string B = pattern_bytes(100, 2);

// Store is the default here, so a member's bytes stand in the zip unchanged; cases that need
// Deflate pass 8.
TestMember mem(const std::string& name, const std::string& data, int method = 0) {
    return zip_member(name, data, method);
}

// Applies f to its own copy of the member and returns it, so a case can spoil one field inside the
// table's initializer.
template <typename F>
TestMember with(TestMember m, F f) {
    f(m);
    return m;
}

// The note and the file are checked through separate rows because they may differ: "zip64 member
// and end record" expects no note for row 0 and the content B for row 1.
struct ExtractCase {
    const char* label;
    std::vector<TestMember> members;
    TestZipOptions opt;
    int result;             // -1: a member the set needs is unusable, nothing written
    int note_row;           // row whose note is checked
    std::string note;       // expected note text ("" = none)
    int file_row;           // row whose file is checked, -1 none
    std::string content;    // expected content; "<none>" = not written
};

const char* kMethodTail = ", which this program cannot read (re-zip it with ordinary Deflate or Store)";

// The suffix names the method in brackets and is empty where the reader has no name for it: method
// 99 gives "... compressed with method 99, which this program cannot read ...".
std::string method_note(unsigned method, const char* suffix) {
    return std::string("\"a.bin\" in set.zip is compressed with method ").append(std::to_string(method)).append(suffix).append(kMethodTail);
}

// Each case is one zip with its expected result. A positive result is the number of files written,
// 0 means that no member matched, and -1 means that a needed member was unusable. The last case
// has a note and still returns 1, because a good member made up for the bad one.
std::vector<ExtractCase> extract_cases() {
    TestZipOptions z64;
    z64.zip64_end = true;
    // A 300-byte comment moves the end record away from the end of the file, so the reader has to
    // search backwards for it.
    TestZipOptions comment;
    comment.comment = std::string(300, 'c');
    // The end record claims 9 entries although the case has one member, so reading has to stop
    // where the directory ends and still deliver that member.
    TestZipOptions more;
    more.count_override = 9;
    return {
        {"stored top level", {mem("a.bin", A)}, {}, 1, 0, "", 0, A},
        {"deflated", {mem("a.bin", A, 8)}, {}, 1, 0, "", 0, A},
        {"name in another case", {mem("A.BIN", A, 8)}, {}, 1, 0, "", 0, A},
        {"inside folders by base name", {mem("x/y/a.bin", A)}, {}, 1, 0, "", 0, A},
        {"backslash folder", {mem("x\\a.bin", A)}, {}, 1, 0, "", 0, A},
        {"zip path", {mem("sub/b.bin", B, 8)}, {}, 1, 1, "", 1, B},
        {"alternative name", {mem("B_ALT.bin", B)}, {}, 1, 1, "", 1, B},
        {"plain name of a zip-path row", {mem("b.bin", B)}, {}, 1, 1, "", 1, B},
        {"folder entries skipped", {mem("sub/", ""), mem("sub\\", ""), mem("sub/b.bin", B)}, {}, 1, 1, "", 1, B},
        {"empty member", {mem("c.bin", "", 8)}, {}, 1, 2, "", 2, ""},
        {"empty stored member", {mem("c.bin", "")}, {}, 1, 2, "", 2, ""},
        {"unmatched member ignored", {mem("other.bin", A)}, {}, 0, 0, "", 0, "<none>"},
        {"no members", {}, {}, 0, 0, "", 0, "<none>"},
        {"comment after the end record", {mem("a.bin", A)}, comment, 1, 0, "", 0, A},
        {"entry count beyond the directory", {mem("a.bin", A)}, more, 1, 0, "", 0, A},
        {"zip64 member", {with(mem("a.bin", A, 8), [](TestMember& m) { m.zip64 = true; })}, {}, 1, 0, "", 0, A},
        {"zip64 end record", {mem("c.bin", ""), mem("a.bin", A)}, z64, 2, 0, "", 0, A},
        {"zip64 member and end record",
         {with(mem("a.bin", A), [](TestMember& m) { m.zip64 = true; }), mem("sub/b.bin", B)}, z64, 2, 0, "", 1, B},
        {"wrong size", {mem("a.bin", A + "x")}, {}, -1, 0,
         "\"a.bin\" in set.zip is 65 bytes, not the 64 bytes this game uses (a different or damaged dump)", 0, "<none>"},
        {"wrong size, control bytes in the name", {mem("d\x07ir\x1b/a.bin", A + "x")}, {}, -1, 0,
         "\"d?ir?/a.bin\" in set.zip is 65 bytes, not the 64 bytes this game uses (a different or damaged dump)", 0,
         "<none>"},
        {"checksum", {with(mem("a.bin", A, 8), [](TestMember& m) { m.crc_wrong = true; })}, {}, -1, 0,
         "\"a.bin\" in set.zip fails its checksum (the zip is damaged)", 0, "<none>"},
        {"encrypted", {with(mem("a.bin", A), [](TestMember& m) { m.flags = 1; })}, {}, -1, 0,
         "\"a.bin\" in set.zip is encrypted (password-protected zip)", 0, "<none>"},
        {"other flags are fine", {with(mem("a.bin", A), [](TestMember& m) { m.flags = 0x0800; })}, {}, 1, 0, "", 0, A},
        {"local header signature", {with(mem("a.bin", A), [](TestMember& m) { m.bad_local_sig = true; })}, {}, -1, 0,
         "\"a.bin\" in set.zip: the zip is damaged (bad local header)", 0, "<none>"},
        {"local header beyond the end",
         {with(mem("a.bin", A), [](TestMember& m) { m.local_offset_override = 0xFFFFFF00u; })}, {}, -1, 0,
         "\"a.bin\" in set.zip: the zip is damaged (bad local header)", 0, "<none>"},
        {"zip64 local header far beyond the end",
         {with(mem("a.bin", A), [](TestMember& m) {
             m.zip64 = true;
             // An offset of 2^64 - 16 plus the 30 bytes of a local header wraps round to 14. A
             // bounds check that adds before comparing would take this for a place inside the
             // file.
             m.local_offset_override = 0xFFFFFFFFFFFFFFF0ull;
         })},
         {}, -1, 0, "\"a.bin\" in set.zip: the zip is damaged (bad local header)", 0, "<none>"},
        {"truncated", {with(mem("a.bin", A), [](TestMember& m) { m.comp_delta = 100000; })}, {}, -1, 0,
         "\"a.bin\" in set.zip: the zip is truncated (an incomplete download or copy?)", 0, "<none>"},
        {"zip64 compressed size near 2^64",
         {with(mem("a.bin", A, 8), [](TestMember& m) {
             m.zip64 = true;
             // The deflated form of 64 bytes is far smaller than 1000, so the subtraction goes
             // below zero and wraps to a size just under 2^64. Only the 64-bit zip64 field can
             // carry such a value.
             m.comp_delta = -1000;
         })},
         {}, -1, 0, "\"a.bin\" in set.zip: the zip is truncated (an incomplete download or copy?)", 0, "<none>"},
        {"deflate damaged", {with(mem("a.bin", A, 8), [](TestMember& m) { m.damage_deflate = true; })}, {}, -1, 0,
         "\"a.bin\" in set.zip cannot be decompressed (the zip is damaged)", 0, "<none>"},
        {"deflate stream shorter than the size",
         {with(mem("a.bin", A, 8), [](TestMember& m) { m.comp_delta = -3; })}, {}, -1, 0,
         "\"a.bin\" in set.zip cannot be decompressed (the zip is damaged)", 0, "<none>"},
        {"method 9", {mem("a.bin", A, 9)}, {}, -1, 0, method_note(9, " (Deflate64, 7-Zip's \"Ultra\")"), 0, "<none>"},
        {"method 12", {mem("a.bin", A, 12)}, {}, -1, 0, method_note(12, " (BZip2)"), 0, "<none>"},
        {"method 14", {mem("a.bin", A, 14)}, {}, -1, 0, method_note(14, " (LZMA)"), 0, "<none>"},
        {"method 99", {mem("a.bin", A, 99)}, {}, -1, 0, method_note(99, ""), 0, "<none>"},
        {"stored with unequal sizes", {with(mem("a.bin", A), [](TestMember& m) { m.comp_delta = -1; })}, {}, -1, 0,
         method_note(0, ""), 0, "<none>"},
        {"folder match replaced by a top-level member", {mem("x/a.bin", A2), mem("a.bin", A)}, {}, 1, 0, "", 0, A},
        {"top-level member kept over a later folder member", {mem("a.bin", A), mem("x/a.bin", A2)}, {}, 1, 0, "", 0,
         A},
        {"parent folders in the name", {mem("../../a.bin", A)}, {}, 1, 0, "", 0, A},
        {"absolute name", {mem("/tmp/a.bin", A, 8)}, {}, 1, 0, "", 0, A},
        {"first of two equal matches kept", {mem("a.bin", A), mem("A.bin", A2)}, {}, 1, 0, "", 0, A},
        {"bad member, then a good one", {mem("x/a.bin", A + "y"), mem("a.bin", A)}, {}, 1, 0,
         "\"x/a.bin\" in set.zip is 65 bytes, not the 64 bytes this game uses (a different or damaged dump)", 0, A},
    };
}

class ZipExtract : public RomTmp {};

TEST_F(ZipExtract, CasesTable) {
    for (const ExtractCase& c : extract_cases()) {
        SCOPED_TRACE(c.label);
        // Fresh folder per case: each case starts with nothing present.
        static int n = 0;
        // The static counter gives out0, out1 and so on. A shared folder would keep an a.bin of
        // the right size from an earlier case, and the next case would then write nothing.
        std::string dest = std::string("out").append(std::to_string(n++));
        put("set.zip", zip_build(c.members, c.opt));
        char err[300] = "";
        int r = rom_zip_extract("set.zip", dest.c_str(), kTable, kCount, err, sizeof err);
        EXPECT_EQ(r, c.result) << err;
        // Has to be read before the call at the end of the loop, which blanks the notes.
        EXPECT_EQ(std::string(rom_problem_note(c.note_row)), c.note);
        if (c.file_row >= 0) {
            EXPECT_EQ(get(dest + "/" + kTable[c.file_row].name), c.content);
        }
        // Nothing but table names ever appears in the destination.
        for (const char* stray : {"x", "sub", "other.bin", "A.BIN", "B_ALT.bin"}) EXPECT_FALSE(exists(dest + "/" + stray));
        EXPECT_FALSE(exists("a.bin"));
        // For the member "../../a.bin", joining the name to the destination would give
        // out0/../../a.bin, which is this path. The check shows that folders in a member's name do
        // not steer the output.
        EXPECT_FALSE(exists("../a.bin"));
        // Notes persist across calls; blank them for the next case.
        char blank[8];
        const char* none[1] = {"none.zip"};
        testing::internal::CaptureStdout();
        // A row count of 0 asks for no files, so the return value is of no interest. The capture
        // keeps what the call prints out of the test log.
        rom_unpack_sets("never", nullptr, none, 1, kTable, 0, blank, sizeof blank);
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(ZipExtract, ExistingFileWithTheRightSizeIsNeverRewritten) {
    // A2 has the 64 bytes the row asks for, and the size is all that counts for a file already
    // present. The result is therefore 1, for b.bin alone.
    put("out/a.bin", A2);
    put("set.zip", zip_build({mem("a.bin", A), mem("sub/b.bin", B)}));
    char err[300] = "";
    EXPECT_EQ(rom_zip_extract("set.zip", "out", kTable, kCount, err, sizeof err), 1);
    EXPECT_EQ(get("out/a.bin"), A2);
    EXPECT_EQ(get("out/b.bin"), B);
}

TEST_F(ZipExtract, ExistingFileOfTheWrongSizeIsReplaced) {
    // Five bytes instead of 64, so the file counts as missing and is written anew.
    put("out/a.bin", "short");
    put("set.zip", zip_build({mem("a.bin", A)}));
    char err[300] = "";
    EXPECT_EQ(rom_zip_extract("set.zip", "out", kTable, kCount, err, sizeof err), 1);
    EXPECT_EQ(get("out/a.bin"), A);
}

struct HardCase {
    const char* label;
    // A value of 6 makes a folder under the zip's name.
    int setup;  // 0 none, 1 short file, 2 not a zip, 3 output blocked, 4 member buffer fails, 5 all allocations fail
    const char* zip;
    const char* err;
};

// a.bin is 64 bytes long, so refusing requests of exactly that size lets the reader's other
// buffers succeed and fails the one for the member's data.
void* fail_64(size_t n) { return n == 64 ? nullptr : malloc(n); }
void* fail_all(size_t) { return nullptr; }

TEST_F(ZipExtract, HardErrors) {
    const HardCase cases[] = {
        {"cannot open", 0, "dir/missing.zip", "cannot open dir/missing.zip"},
        {"shorter than an end record", 1, "short.zip", "cannot read short.zip"},
        {"a folder", 6, "afolder.zip", "cannot read afolder.zip"},
        {"no end record", 2, "junk.zip", "junk.zip is not a zip file (or is damaged)"},
        {"output cannot be written", 3, "set.zip", "cannot write blocked/a.bin"},
        {"member buffer", 4, "set.zip", "out of memory"},
        {"every allocation", 5, "set.zip", "out of memory"},
    };
    for (const HardCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string dest = "out";
        // The smallest zip end record takes 22 bytes, so 21 is the longest file that cannot hold
        // one.
        if (c.setup == 1) put(c.zip, std::string(21, 'P'));
        // Long enough for an end record, but a run of one letter never contains its signature, so
        // the search for it comes back empty.
        if (c.setup == 2) put(c.zip, std::string(5000, 'P'));
        if (c.setup >= 3 && c.setup <= 5) put(c.zip, zip_build({mem("a.bin", A)}));
        if (c.setup == 6) mkdirs(c.zip);
        if (c.setup == 3) {
            // The output path is taken by a folder, so the zip itself is read without trouble and
            // only the write fails.
            mkdirs("blocked/a.bin");
            dest = "blocked";
        }
        if (c.setup == 4) zip_alloc_hook = fail_64;
        if (c.setup == 5) zip_alloc_hook = fail_all;
        char err[300];
        // Filling the buffer with 'Z' makes the comparison below prove that the call wrote both
        // the text and its terminator. The zero in the last byte keeps the comparison inside the
        // buffer if nothing was written.
        memset(err, 'Z', sizeof err);
        err[299] = 0;
        EXPECT_EQ(rom_zip_extract(c.zip, dest.c_str(), kTable, kCount, err, sizeof err), -1);
        // The hook is global, so it is cleared before the next case reads a zip.
        zip_alloc_hook = nullptr;
        EXPECT_STREQ(err, c.err);
    }
}

TEST_F(ZipExtract, ErrorTextIsCutToTheBuffer) {
    // Twelve bytes hold eleven characters and the terminator, and "cannot open" is exactly eleven
    // long, so the path after it is cut off.
    char err[12];
    EXPECT_EQ(rom_zip_extract("no/such/file.zip", "out", kTable, kCount, err, sizeof err), -1);
    EXPECT_STREQ(err, "cannot open");
}

TEST(ZipNames, Table) {
    struct Case {
        const char* file;
        const char* stem;
        bool ok;
    };
    // A name must begin with the stem and end in ".zip", both in any case, with anything between
    // them. The two parts may not overlap: for the stem "ga.zip" a name needs at least 6 + 4
    // characters, so "ga.zip" itself fails. With an empty stem, ".zip" alone is enough.
    const Case cases[] = {
        {"game.zip", "game", true},     {"GAME.ZIP", "game", true},     {"gamex.zip", "game", true},
        {"game.zi", "game", false},     {"gam.zip", "game", false},     {"xgame.zip", "game", false},
        {"game.zip.txt", "game", false}, {".zip", "", true},             {"zip", "", false},
        {"velto_a.Zip", "velto", true}, {"game", "game", false},        {"ga.zip", "ga.zip", false},
    };
    for (const Case& c : cases) EXPECT_EQ(rom_is_zip_named(c.file, c.stem), c.ok) << c.file << " / " << c.stem;
}

class FindMissing : public RomTmp {};

TEST_F(FindMissing, Table) {
    // two.bin has size 0 but is not optional, so the empty file still has to exist.
    const RomFileSpec table[] = {
        {"one.bin", 4, nullptr, nullptr, 0},
        {"opt.bin", 4, nullptr, nullptr, 1},
        {"two.bin", 0, nullptr, nullptr, 0},
    };
    struct Case {
        const char* label;
        const char* one;  // content or null = absent
        const char* opt;
        const char* two;
        const char* missing;
    };
    // Rows are checked in table order and the first bad one is returned, so "one.bin" wins when
    // all three are wrong. An optional file may be absent, but once present it must have the right
    // size.
    const Case cases[] = {
        {"all present", "1234", "abcd", "", nullptr},
        {"optional absent", "1234", nullptr, "", nullptr},
        {"optional of the wrong size", "1234", "abc", "", "opt.bin"},
        {"first missing wins", nullptr, "abc", nullptr, "one.bin"},
        {"wrong size", "12345", "abcd", "", "one.bin"},
        {"empty file needed", "1234", nullptr, nullptr, "two.bin"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string d = std::string("f").append(std::to_string(n++));
        mkdirs(d);
        if (c.one) put(d + "/one.bin", c.one);
        if (c.opt) put(d + "/opt.bin", c.opt);
        // An empty string is not null, so it creates an empty file; only null leaves the file out.
        if (c.two) put(d + "/two.bin", c.two);
        const char* m = rom_find_missing(d.c_str(), table, 3);
        // A null result means that no row is missing.
        if (c.missing)
            EXPECT_STREQ(m, c.missing);
        else
            EXPECT_EQ(m, nullptr);
    }
    // A folder in place of a file is not the file.
    mkdirs("g/one.bin");
    EXPECT_STREQ(rom_find_missing("g", table, 3), "one.bin");
}

}  // namespace
