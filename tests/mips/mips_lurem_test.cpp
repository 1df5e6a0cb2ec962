// lurem's program: its loaders on generated files, the I/O identity rewrite, and the
// older I/O dump in a zip converted through the row's fix-up.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "boards/mips/mb_rom_files.h"
#include "games/lurem/lurem.h"
#include "tests/romset/romset_test_util.h"
#include "tests/romset/zip_writer.h"

namespace {

constexpr uint32_t kIoSize = 128 * 1024;

// An I/O program image holding the given identity text (with its zero) at its offset.
std::string io_image(const char* identity, uint32_t seed = 7) {
    std::string img = pattern_bytes(kIoSize, seed);
    memcpy(&img[LUREM_IO_IDENTITY_AT], identity, strlen(identity) + 1);
    return img;
}

uint32_t crc_of(const std::string& s) { return (uint32_t)crc32(0, (const Bytef*)s.data(), (uInt)s.size()); }

const std::string kNotice =
    "[ROM] ext/lurem_io.bin is the LIMBA-3 revision of the I/O board's program: answering as the KORVA-1 board "
    "Lure Monarch needs\n";

class LuremLoaders : public RomTmp {
protected:
    void SetUp() override {
        RomTmp::SetUp();
        mkdirs("ext");
    }
    // The I/O loader's image of len bytes and its log.
    std::string load_io(uint32_t len, std::string* log) {
        std::vector<uint8_t> img(kIoSize + 1, 0);
        testing::internal::CaptureStderr();
        const int ok = mb_profile_load_io_program("ext", img.data(), len);
        *log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(img[len], 0) << "nothing past the request";
        return std::string((const char*)img.data(), len);
    }
};

TEST_F(LuremLoaders, MainIsInterleavedAndSubSwapped) {
    const std::string a = pattern_bytes(2u << 20, 1), b = pattern_bytes(2u << 20, 2), sub = pattern_bytes(512 * 1024, 3);
    put("ext/lurem_main1.bin", a);
    put("ext/lurem_main2.bin", b);
    put("ext/lurem_sub.bin", sub);
    std::vector<uint8_t> m(mb_profile.main_rom_size), s(sub.size());
    ASSERT_EQ(m.size(), 4u << 20);
    ASSERT_EQ(mb_profile_load_main_program("ext", m.data()), 1);
    for (size_t k : {size_t(0), size_t(1), size_t(0x54321), a.size() - 1}) {
        EXPECT_EQ(m[2 * k], (uint8_t)b[k]) << k;
        EXPECT_EQ(m[2 * k + 1], (uint8_t)a[k]) << k;
    }
    ASSERT_EQ(mb_profile_load_sub_program("ext", s.data(), 512 * 1024), 1);
    EXPECT_EQ(s[0], (uint8_t)sub[1]);
    EXPECT_EQ(s[1], (uint8_t)sub[0]);
    EXPECT_EQ(mb_profile_load_sub_program("ext", s.data(), 512 * 1024 - 1), 0);
}

TEST_F(LuremLoaders, IoProgramAnswersAsTheKorvaBoard) {
    std::string log;
    // The older identity: rewritten with the notice, the rest of the span zero.
    const std::string old_img = io_image(LUREM_IO_IDENTITY_OLD);
    put("ext/lurem_io.bin", old_img);
    std::string want = old_img.substr(0, 0x4000);
    memset(&want[LUREM_IO_IDENTITY_AT], 0, sizeof LUREM_IO_IDENTITY_OLD);
    memcpy(&want[LUREM_IO_IDENTITY_AT], LUREM_IO_IDENTITY_NEW, sizeof LUREM_IO_IDENTITY_NEW);
    EXPECT_EQ(load_io(0x4000, &log), want);
    EXPECT_EQ(log, kNotice);
    // A request that ends inside the span still gets the rewritten bytes.
    EXPECT_EQ(load_io(LUREM_IO_IDENTITY_AT + 20, &log), want.substr(0, LUREM_IO_IDENTITY_AT + 20));
    EXPECT_EQ(log, kNotice);
    // The new identity already, or another text: the file's bytes, no notice.
    for (const char* text : {LUREM_IO_IDENTITY_NEW, "velto ltd.;LIMBA-3;Ver2.04"}) {
        const std::string img = io_image(text);
        put("ext/lurem_io.bin", img);
        EXPECT_EQ(load_io(0x4000, &log), img.substr(0, 0x4000)) << text;
        EXPECT_EQ(log, "") << text;
    }
    std::vector<uint8_t> big(kIoSize + 1);
    EXPECT_EQ(mb_profile_load_io_program("ext", big.data(), kIoSize + 1), 0);
    EXPECT_EQ(mb_profile_load_io_program("ext", big.data(), kIoSize), 1);
}

TEST(LuremFixup, RewritesOnlyAWholeOldSpan) {
    const std::string old_img = io_image(LUREM_IO_IDENTITY_OLD);
    const size_t span_end = LUREM_IO_IDENTITY_AT + sizeof LUREM_IO_IDENTITY_OLD;
    std::string img = old_img;
    EXPECT_EQ(gp_lurem_fix_io_identity((uint8_t*)img.data(), img.size()), (uint8_t*)img.data());
    EXPECT_EQ(std::string(&img[LUREM_IO_IDENTITY_AT]), LUREM_IO_IDENTITY_NEW);
    EXPECT_EQ(img.substr(span_end), old_img.substr(span_end));
    EXPECT_EQ(img.substr(0, LUREM_IO_IDENTITY_AT), old_img.substr(0, LUREM_IO_IDENTITY_AT));
    // Already new: unchanged.
    std::string again = img;
    gp_lurem_fix_io_identity((uint8_t*)again.data(), again.size());
    EXPECT_EQ(again, img);
    // An image that ends inside the span (even one byte short: the zero is missing).
    for (size_t len : {span_end - 1, (size_t)LUREM_IO_IDENTITY_AT + 10, (size_t)100}) {
        std::string cut = old_img.substr(0, len);
        gp_lurem_fix_io_identity((uint8_t*)cut.data(), cut.size());
        EXPECT_EQ(cut, old_img.substr(0, len)) << len;
    }
    // The zero after the text is part of the span.
    std::string longer = old_img;
    longer[span_end - 1] = 'X';
    std::string before = longer;
    gp_lurem_fix_io_identity((uint8_t*)longer.data(), longer.size());
    EXPECT_EQ(longer, before);
}

// The real row's CRCs belong to the real dumps: a row like it, with the generated image's
// CRCs and the real fix-up.
class LuremAltDump : public RomTmp {};

TEST_F(LuremAltDump, OlderDumpInAZipIsConvertedAndChecked) {
    const MbRomFile& real = lurem_rom_files[LUREM_ROW_IO];
    EXPECT_EQ(real.crc, 0xB6627A0Eu);
    EXPECT_EQ(real.alt_crc, 0x2F272A7Bu);
    EXPECT_STREQ(real.name, "lurem_io.bin");
    ASSERT_NE(real.alt_name, nullptr);
    EXPECT_EQ(real.fixup, gp_lurem_fix_io_identity);

    const std::string old_img = io_image(LUREM_IO_IDENTITY_OLD);
    std::string new_img = old_img;
    gp_lurem_fix_io_identity((uint8_t*)new_img.data(), new_img.size());
    const MbRomFile row = {real.name, kIoSize, nullptr, real.alt_name, crc_of(new_img), crc_of(old_img), real.fixup};
    const std::string zip = zip_build({zip_member(real.alt_name, old_img, 8)});
    mkdirs("out");
    char msg[300] = "";
    testing::internal::CaptureStderr();
    EXPECT_EQ(mb_zip_unpack((const uint8_t*)zip.data(), zip.size(), "roms/velto_korva10.zip", "out", &row, 1, msg,
                            sizeof msg, false),
              1)
        << msg;
    char line[200];
    snprintf(line, sizeof line, "  %s: the CRC32 %08X dump, converted to %08X (%s)\n", real.alt_name, crc_of(old_img),
             crc_of(new_img), real.name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_EQ(get("out/lurem_io.bin"), new_img);

    // A fix-up whose result is not the row's dump: refused, nothing written.
    const MbRomFile wrong = {"other_io.bin", kIoSize, nullptr, real.alt_name, crc_of(new_img) ^ 1, crc_of(old_img),
                             real.fixup};
    EXPECT_EQ(mb_zip_unpack((const uint8_t*)zip.data(), zip.size(), "roms/velto_korva10.zip", "out", &wrong, 1, msg,
                            sizeof msg, false),
              0);
    EXPECT_FALSE(exists("out/other_io.bin"));
    EXPECT_NE(std::string(mb_rom_note(0)).find("could not be converted to the dump this game uses"), std::string::npos)
        << mb_rom_note(0);
}

}  // namespace
