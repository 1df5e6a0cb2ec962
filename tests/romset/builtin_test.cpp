// The built-in (zv) list and its unpacker, over a descriptor of this test's own with
// names by role, and a generated 32.5 MB set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/game_descriptor.h"
#include "core/rom_set.h"
#include "core/zip_reader.h"
#include "tests/romset/romset_test_util.h"
#include "tests/romset/zip_writer.h"

namespace {

// Fills each ROM role with a name that shows the role, so the tests can tell which part of the
// descriptor a list entry came from. It names 4 + 8 + 2 + 12 + 1 + 4 + 3 + 1 = 35 files;
// solka.bin, which is not among them, is the 36th of the built-in list.
GameDescriptor make_desc() {
    GameDescriptor d{};
    d.set_name = "zevrinsp";
    d.title = "Test Game";
    d.builtin_rom_check = 1;
    d.program_roms[0] = "t_prg0.bin";
    d.program_roms[1] = "t_prg1.bin";
    d.program_roms[2] = "t_prg2.bin";
    d.program_roms[3] = "T_PRG3.BIN";  // upper case in the descriptor: the list holds it lower-cased
    static const char* cg[8] = {"t_cg0.bin", "t_cg1.bin", "t_cg2.bin", "t_cg3.bin",
                                "t_cg4.bin", "t_cg5.bin", "t_cg6.bin", "t_cg7.bin"};
    for (int i = 0; i < 8; i++) d.cg_roms[i] = cg[i];
    d.ccr_rom_low = "t_ccrl.bin";
    d.ccr_rom_high = "t_ccrh.bin";
    static const char* pt[12] = {"t_pt00.bin", "t_pt01.bin", "t_pt02.bin", "t_pt03.bin",
                                 "t_pt10.bin", "t_pt11.bin", "t_pt12.bin", "t_pt13.bin",
                                 "t_pt20.bin", "t_pt21.bin", "t_pt22.bin", "t_pt23.bin"};
    for (int i = 0; i < 12; i++) d.point_roms[i] = pt[i];
    d.point_rom_banks = 4;
    d.sound_program_rom = "t_snd.bin";
    d.wave_roms[0] = {"t_wave0.bin", 0};
    d.wave_roms[1] = {"t_wave1.bin", 0x200000};
    d.wave_roms[2] = {"t_wave2.bin", 0x100000};
    d.wave_roms[3] = {"t_wave3.bin", 0x300000};
    d.gamma_roms[0] = "t_gam0.bin";
    d.gamma_roms[1] = "t_gam1.bin";
    d.gamma_roms[2] = "t_gam2.bin";
    d.eeprom_default_rom = "t_nvdef.bin";
    d.log_tag = "ZV";
    d.switch_prefix = "ZV";
    return d;
}

const GameDescriptor kDesc = make_desc();

}  // namespace

// Defined outside the unnamed namespace so that code in other files can link to it. make_desc
// fills the descriptor during start-up, so other static initialisers must not depend on its
// contents.
const GameDescriptor* game_desc = &kDesc;

namespace {

// Builds zip members for the files of the built-in list: solka selects solka.bin, game all the
// others. Each file's bytes are generated from its list index, so a test can work out the expected
// contents again without keeping them. Method 0 stores the data and 8 deflates it.
std::vector<TestMember> set_members(bool solka, bool game, int method) {
    const RomFileSpec* list;
    int n = rom_builtin_list(&list);
    std::vector<TestMember> v;
    for (int i = 0; i < n; i++) {
        bool is_solka = strcmp(list[i].name, "solka.bin") == 0;
        if (is_solka ? !solka : !game) continue;
        v.push_back(zip_member(list[i].name, pattern_bytes(list[i].size, (uint32_t)i), method));
    }
    return v;
}

// Runs the unpacker into the folder "extracted", keeping its printed text in out and its message
// in err.
class Builtin : public RomTmp {
protected:
    std::string out;
    char err[512];
    bool run(const char* base = nullptr) {
        // Cleared before each run, so a message from an earlier run in the same test cannot
        // satisfy a check.
        memset(err, 0, sizeof err);
        testing::internal::CaptureStdout();
        bool ok = rom_unpack_v1("extracted", base, err, sizeof err);
        out = testing::internal::GetCapturedStdout();
        return ok;
    }
};

TEST(BuiltinList, ThirtySixFilesInOrderOfName) {
    const RomFileSpec* list;
    int n = rom_builtin_list(&list);
    ASSERT_EQ(n, 36);
    uint64_t total = 0;
    bool solka = false;
    for (int i = 0; i < n; i++) {
        total += list[i].size;
        if (i) {
            // Strictly rising order also rules out the same name appearing twice.
            EXPECT_LT(strcmp(list[i - 1].name, list[i].name), 0) << list[i].name;
        }
        if (strcmp(list[i].name, "solka.bin") == 0) {
            solka = true;
            EXPECT_EQ(list[i].size, 16384u);
        }
        EXPECT_EQ(list[i].optional, 0);
        EXPECT_EQ(list[i].zip_path, nullptr);
    }
    EXPECT_TRUE(solka);
    // The set is 31 MiB of large files plus 3 x 256 bytes of gamma, 8192 of EEPROM default and
    // 16384 of solka.bin: 32505856 + 25344.
    EXPECT_EQ(total, 32531200u);
    struct Role {
        const char* name;
        uint32_t size;
    };
    // One sample for each kind of ROM, since the size depends on the role. The last one also shows
    // that T_PRG3.BIN is listed in lower case.
    const Role roles[] = {{"t_gam1.bin", 256},         {"t_ccrh.bin", 512 * 1024}, {"t_ccrl.bin", 2 << 20},
                          {"t_cg7.bin", 2 << 20},      {"t_snd.bin", 512 * 1024},  {"t_nvdef.bin", 8192},
                          {"t_pt23.bin", 512 * 1024},  {"t_wave2.bin", 1 << 20},   {"t_prg3.bin", 512 * 1024}};
    for (const Role& r : roles) {
        bool found = false;
        for (int i = 0; i < n; i++)
            if (strcmp(list[i].name, r.name) == 0) {
                found = true;
                EXPECT_EQ(list[i].size, r.size) << r.name;
            }
        EXPECT_TRUE(found) << r.name;
    }
}

TEST_F(Builtin, BigSetFromBothZipsWhateverTheirCase) {
    // With nothing unpacked the first missing name is reported, and solka.bin sorts ahead of the
    // names starting with t_.
    EXPECT_STREQ(rom_find_missing_v1("extracted"), "solka.bin");
    // The two zips differ in folder, letter case and method, stored against deflated, so one run
    // covers these variations together.
    put("roms/ZevrinSP.ZIP", zip_build(set_members(false, true, 0)));
    put("veltosolka.zip", zip_build(set_members(true, false, 8)));
    EXPECT_TRUE(run()) << err;
    EXPECT_EQ(out,
              "Unpacking ROMs from roms/ZevrinSP.ZIP into extracted ...\n"
              "Unpacking ROMs from veltosolka.zip into extracted ...\n"
              "ROMs unpacked.\n");
    EXPECT_EQ(rom_find_missing_v1("extracted"), nullptr);
    const RomFileSpec* list;
    int n = rom_builtin_list(&list);
    // The index i is the same seed that set_members used, so this compares every unpacked file
    // byte for byte.
    for (int i = 0; i < n; i++) EXPECT_EQ(get(std::string("extracted/") + list[i].name), pattern_bytes(list[i].size, (uint32_t)i));
}

TEST_F(Builtin, BasePathCandidates) {
    // The base path ends in a slash and the unpacker adds its own, which is why the messages
    // expected below contain a double slash.
    std::string base = dir.path + "/inst/";
    put("inst/roms/zevrinsp.zip", zip_build(set_members(false, true, 0)));
    put("inst/veltosolka.zip", zip_build(set_members(true, false, 0)));
    EXPECT_TRUE(run(base.c_str())) << err;
    EXPECT_NE(out.find("Unpacking ROMs from " + base + "/roms/zevrinsp.zip into extracted ...\n"), std::string::npos);
    EXPECT_NE(out.find("Unpacking ROMs from " + base + "/veltosolka.zip into extracted ...\n"), std::string::npos);
}

// The steps build on each other: no zip at all, then only the game's zip, then a second zip that
// cannot be used. Changing their order would change the messages.
TEST_F(Builtin, Messages) {
    EXPECT_FALSE(run());
    EXPECT_STREQ(err, "no zevrinsp.zip / veltosolka.zip found");
    put("zevrinsp.zip", zip_build(set_members(false, true, 0)));
    EXPECT_FALSE(run());
    EXPECT_STREQ(err, "still missing solka.bin -- zevrinsp.zip and veltosolka.zip (the MAME sets) are both needed");
    // An empty file is passed over; the roms/ copy is used.
    put("veltosolka.zip", "");
    put("roms/veltosolka.zip", "garbage that is no zip at all");
    EXPECT_FALSE(run());
    EXPECT_STREQ(err, "roms/veltosolka.zip is not a zip file");
}

// Each case packs a few members into v.zip, extracts them and checks both the return value and the
// file left behind. The result is 1 when files were written, 0 when no member matched and -1 when
// the zip was refused.
TEST_F(Builtin, ExtractRules) {
    // Both contents have the listed size of 16384 bytes and differ only in their seed, so the
    // final bytes show which member was written.
    std::string solka = pattern_bytes(16384, 3);
    std::string other = pattern_bytes(16384, 4);
    struct Case {
        const char* label;
        std::vector<TestMember> members;
        bool existing;  // a right-size file is there before
        int result;
        std::string content;  // of extracted/solka.bin
    };
    // The flags value 1 used in the last case is the zip format's encryption bit; the data itself
    // is plain, and the case expects it to be written unchanged.
    auto m = [](const char* name, const std::string& data, int method = 0, uint16_t flags = 0, bool crc_wrong = false) {
        TestMember t = zip_member(name, data, method);
        t.flags = flags;
        t.crc_wrong = crc_wrong;
        return t;
    };
    const Case cases[] = {
        {"top level", {m("solka.bin", solka)}, false, 1, solka},
        {"upper-case member", {m("SOLKA.BIN", solka, 8)}, false, 1, solka},
        {"rewrites an existing file", {m("solka.bin", solka)}, true, 1, solka},
        {"every matching member is written", {m("solka.bin", other), m("Solka.bin", solka)}, false, 1, solka},
        {"members in folders are not considered", {m("x/solka.bin", solka)}, false, 0, "<none>"},
        // A matching member that fails a check refuses the whole zip.
        {"wrong size refuses the zip", {m("solka.bin", solka + "z")}, false, -1, "<none>"},
        {"checksum refuses the zip", {m("solka.bin", solka, 8, 0, true)}, false, -1, "<none>"},
        {"other method refuses the zip", {m("solka.bin", solka, 14)}, false, -1, "<none>"},
        {"a good member does not stay when another file fails", {m("solka.bin", solka), m("t_gam0.bin", "x")},
         false, -1, "<none>"},
        {"a failed member is made good by a later one", {m("solka.bin", other, 14), m("Solka.bin", solka)}, false, 1,
         solka},
        {"no encryption test", {m("solka.bin", solka, 0, 1)}, false, 1, solka},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case has its own folder, e0, e1 and so on, so a file from one case cannot pass for
        // the result of another.
        std::string dest = std::string("e").append(std::to_string(k++));
        if (c.existing) put(dest + "/solka.bin", other);
        put("v.zip", zip_build(c.members));
        char e[300] = "";
        EXPECT_EQ(rom_zip_extract_v1("v.zip", dest.c_str(), e, sizeof e), c.result) << e;
        EXPECT_EQ(get(dest + "/solka.bin"), c.existing && c.result <= 0 ? other : c.content);
        // A member inside a folder must not leave that folder behind either.
        EXPECT_FALSE(exists(dest + "/x"));
    }
}

// Stands in for the zip reader's allocator and refuses every request, which brings about the
// out-of-memory path.
void* fail_all(size_t) { return nullptr; }

TEST_F(Builtin, ExtractHardErrors) {
    std::string solka = pattern_bytes(16384, 3);
    put("ok.zip", zip_build({zip_member("solka.bin", solka)}));
    // Two bytes are too few for a zip's end record and give "cannot read", while the 100 bytes of
    // the next file can be read but hold no zip structure.
    put("short.zip", "PK");
    put("bad.zip", std::string(100, 'q'));
    // A folder with the output file's name makes opening it for writing fail.
    mkdirs("blocked/solka.bin");
    char e[300];
    EXPECT_EQ(rom_zip_extract_v1("none.zip", "x", e, sizeof e), -1);
    EXPECT_STREQ(e, "cannot open none.zip");
    EXPECT_EQ(rom_zip_extract_v1("short.zip", "x", e, sizeof e), -1);
    EXPECT_STREQ(e, "cannot read short.zip");
    EXPECT_EQ(rom_zip_extract_v1("bad.zip", "x", e, sizeof e), -1);
    EXPECT_STREQ(e, "bad.zip is not a zip file");
    EXPECT_EQ(rom_zip_extract_v1("ok.zip", "blocked", e, sizeof e), -1);
    EXPECT_STREQ(e, "cannot write blocked/solka.bin");
    zip_alloc_hook = fail_all;
    EXPECT_EQ(rom_zip_extract_v1("ok.zip", "x", e, sizeof e), -1);
    // The hook is global, so it is taken out at once; left in place, it would make the unpack
    // below fail for want of memory.
    zip_alloc_hook = nullptr;
    EXPECT_STREQ(e, "out of memory");
    // A hard error ends the unpack with the extractor's text.
    put("veltosolka.zip", zip_build({zip_member("solka.bin", solka)}));
    // The same obstacle is placed in the unpacker's own destination, so the extractor's message
    // has to come through rom_unpack_v1 unchanged.
    mkdirs("extracted/solka.bin");
    EXPECT_FALSE(run());
    EXPECT_STREQ(err, "cannot write extracted/solka.bin");
}

}  // namespace
