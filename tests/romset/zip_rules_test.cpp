// The reader with a caller's own row type and match rule: rows identified by CRC-32,
// an alternative dump converted by a fix-up, and zips inside zips (one level).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/zip_reader.h"
#include "tests/romset/romset_test_util.h"
#include "tests/romset/zip_writer.h"

namespace {

// A row can accept two dumps: the wanted one by crc and another by alt_crc, which fix then
// converts in place. A zero checksum means that there is none to compare.
struct CrcRow {
    const char* name;
    uint64_t size;
    uint32_t crc;
    uint32_t alt_crc;
    void (*fix)(uint8_t* data, uint64_t len);
};

uint32_t crc_of(const std::string& s) { return (uint32_t)crc32(0, (const Bytef*)s.data(), (uInt)s.size()); }

// The alternative dump is the wanted one with every byte inverted.
void invert(uint8_t* d, uint64_t n) {
    // Inverting twice restores the data, so this turns inverted(P) back into P. The cast is needed
    // because ~ works on an int.
    for (uint64_t i = 0; i < n; i++) d[i] = (uint8_t)~d[i];
}
// Changes one bit of the alternative dump, which does not make it the wanted one, so the checksum
// test after the conversion has to fail.
void spoil(uint8_t* d, uint64_t n) { d[0] ^= 1; }

const char* row_name(const void* t, int i) { return ((const CrcRow*)t)[i].name; }
uint64_t row_size(const void* t, int i) { return ((const CrcRow*)t)[i].size; }

// Looks for size and checksum in all rows before trying names, so a renamed dump finds its own row
// even if another row bears its name. The name must match as a whole: "dumps/io.bin" is not
// "io.bin". The grade ranks a checksum match (3) above a name match (2), and -1 means that no row
// fits.
int crc_match(const void* t, int count, const ZipMember* m, int* grade) {
    const CrcRow* rows = (const CrcRow*)t;
    for (int i = 0; i < count; i++) {
        if (rows[i].size == m->size && ((rows[i].crc && rows[i].crc == m->crc) || (rows[i].alt_crc && rows[i].alt_crc == m->crc))) {
            *grade = 3;
            return i;
        }
    }
    for (int i = 0; i < count; i++) {
        if (strlen(rows[i].name) == m->name_len && strncasecmp(rows[i].name, m->name, m->name_len) == 0) {
            *grade = 2;
            return i;
        }
    }
    return -1;
}

// Decides on the unpacked bytes, since a match by name says nothing about the content. May change
// data in place; on refusal it leaves the reason in note.
bool crc_accept(const void* t, int row, const ZipMember* m, const char* safe, const char* zip_name, uint8_t* data,
                uint64_t len, char* note, size_t note_size) {
    const CrcRow* r = &((const CrcRow*)t)[row];
    uint32_t c = zip_crc32(data, len);
    if (c == r->crc) return true;
    if (r->alt_crc && c == r->alt_crc) {
        // An alternative without a fix-up is accepted as it is.
        if (!r->fix) return true;
        r->fix(data, len);
        // The result is checked again, so a conversion that did not yield the wanted dump is
        // refused.
        if (zip_crc32(data, len) != r->crc) {
            snprintf(note, note_size, "\"%s\" in %s could not be converted to the dump this game uses (CRC32 %08X)", safe,
                     zip_name, r->crc);
            return false;
        }
        return true;
    }
    snprintf(note, note_size, "\"%s\" in %s is not the expected dump (CRC32 %08X, MAME's is %08X): a different version or a bad dump",
             safe, zip_name, c, r->crc);
    return false;
}

const std::string P = pattern_bytes(4096, 7);
std::string inverted(std::string s) {
    for (char& c : s) c = (char)~c;
    return s;
}
const std::string Q = pattern_bytes(512, 8);

TestMember mem(const std::string& name, const std::string& data, int method = 8) {
    return zip_member(name, data, method);
}

class ZipRules : public RomTmp {
protected:
    char notes[ZIP_NOTE_SLOTS][ZIP_NOTE_SIZE];
    CrcRow rows[2];
    ZipRowRules rules{};
    void SetUp() override {
        // Overriding replaces the base version, so it must be called here, or the test would run
        // in the old current folder.
        RomTmp::SetUp();
        memset(notes, 0, sizeof notes);
        rows[0] = {"io.bin", P.size(), crc_of(P), crc_of(inverted(P)), invert};
        rows[1] = {"sub.bin", Q.size(), crc_of(Q), 0, nullptr};
        // The rules hold pointers to the fixture's own rows and notes, so a test can change a row
        // or read a note without setting the rules up again.
        rules.table = rows;
        rules.count = 2;
        rules.row_name = row_name;
        rules.row_size = row_size;
        rules.match = crc_match;
        rules.accept = crc_accept;
        rules.notes = notes;
        rules.note_slots = ZIP_NOTE_SLOTS;
        rules.zip64 = true;
        rules.grades = true;
        rules.check_encryption = true;
        rules.nested = true;
    }
    // Unpacks into "rom" and returns the reader's result; the printed lines are handed over only
    // if out is given.
    int unpack(const char* zip, std::string* out = nullptr) {
        char err[300] = "";
        testing::internal::CaptureStdout();
        int r = zip_unpack_file(zip, "rom", &rules, err, sizeof err);
        std::string o = testing::internal::GetCapturedStdout();
        if (out) *out = o;
        return r;
    }
};

TEST_F(ZipRules, RowsByChecksumAndConversion) {
    struct Case {
        const char* label;
        std::vector<TestMember> members;
        void (*fix)(uint8_t*, uint64_t);
        int result;
        std::string io;  // content of rom/io.bin
        const char* note;
    };
    const Case cases[] = {
        {"found by checksum under any name", {mem("dumps/whatever.ic3", P)}, invert, 1, P, ""},
        {"alternative dump converted", {mem("io.bin", inverted(P))}, invert, 1, P, ""},
        {"conversion fails", {mem("io.bin", inverted(P))}, spoil, -1, "<none>",
         "could not be converted to the dump this game uses"},
        {"another dump by name", {mem("IO.BIN", pattern_bytes(4096, 99))}, invert, -1, "<none>", "is not the expected dump"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Takes effect at once because rules.table points at this array.
        rows[0].fix = c.fix;
        memset(notes, 0, sizeof notes);
        std::string zip = std::string("z").append(std::to_string(k++)).append(".zip");
        put(zip, zip_build(c.members));
        // Without this, the file written by one case would still be there when a later case
        // expects none.
        remove("rom/io.bin");
        EXPECT_EQ(unpack(zip.c_str()), c.result);
        EXPECT_EQ(get("rom/io.bin"), c.io);
        // Compares only part of the note, leaving out file names and checksums.
        EXPECT_NE(std::string(notes[0]).find(c.note), std::string::npos) << notes[0];
    }
}

TEST_F(ZipRules, ZipInsideZipOneLevelDeep) {
    // sub.bin lies two zips deep, in deeper.zip within Inner.ZIP. Only one level is opened, so the
    // result is 1, for io.bin alone.
    std::string inner2 = zip_build({mem("sub.bin", Q)});
    std::string inner = zip_build({mem("io.bin", P), mem("deeper.zip", inner2, 0)});
    put("outer.zip", zip_build({mem("readme.txt", "hello"), mem("Inner.ZIP", inner)}));
    std::string out;
    EXPECT_EQ(unpack("outer.zip", &out), 1);
    EXPECT_EQ(out, "  reading Inner.ZIP inside outer.zip\n");
    EXPECT_EQ(get("rom/io.bin"), P);
    EXPECT_FALSE(exists("rom/sub.bin"));
    // Without nesting the inner zip is just an unknown member.
    remove("rom/io.bin");
    rules.nested = false;
    EXPECT_EQ(unpack("outer.zip", &out), 0);
    EXPECT_EQ(out, "");
}

TEST_F(ZipRules, DamagedInnerZipIsPassedOver) {
    TestMember bad = mem("inner.zip", zip_build({mem("io.bin", P)}));
    // The inner zip's data no longer fits its recorded checksum, so it is not opened and no
    // "reading" line appears. The member after it is still unpacked.
    bad.crc_wrong = true;
    put("outer.zip", zip_build({bad, mem("sub.bin", Q)}));
    std::string out;
    EXPECT_EQ(unpack("outer.zip", &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(get("rom/sub.bin"), Q);
}

TEST_F(ZipRules, InnerHardErrorEndsTheOuterZip) {
    put("outer.zip", zip_build({mem("inner.zip", zip_build({mem("sub.bin", Q)}))}));
    // The folder blocks the output of a file that comes from the inner zip. Its error must reach
    // the outer call's result and err, so the test calls the reader directly, as unpack keeps err
    // to itself.
    mkdirs("rom/sub.bin");
    char err[300] = "";
    testing::internal::CaptureStdout();
    EXPECT_EQ(zip_unpack_file("outer.zip", "rom", &rules, err, sizeof err), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(err, "cannot write rom/sub.bin");
}

}  // namespace
