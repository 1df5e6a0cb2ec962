// The generic search: folders, the named and scan passes, bookkeeping, messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/rom_set.h"
#include "tests/romset/romset_test_util.h"
#include "tests/romset/zip_writer.h"

namespace {

// Fields are output name, size, path inside the zip, alternative name and an optional flag. With
// opt.bin optional, a run succeeds once a.bin and b.bin are in place.
const RomFileSpec kTable[] = {
    {"a.bin", 64, nullptr, nullptr, 0},
    {"b.bin", 100, "sub/b.bin", nullptr, 0},
    {"opt.bin", 8, nullptr, nullptr, 1},
};
// Only the first name shows up in the "no game.zip found" message.
const char* const kZips[] = {"game.zip", "game_extra.zip"};

// A and A2 have the same length, so a check by size takes either one; the content then tells a
// test which zip supplied a.bin.
const std::string A = pattern_bytes(64, 1);
const std::string A2 = pattern_bytes(64, 5);
const std::string B = pattern_bytes(100, 2);

// Method 8 is Deflate and 0 is Store; a test passes 0 where it wants a member left uncompressed.
TestMember mem(const std::string& name, const std::string& data, int method = 8) {
    return zip_member(name, data, method);
}

class UnpackSets : public RomTmp {
protected:
    std::string out;
    char err[512];
    // Searches for the three rows of kTable with "extracted" as the destination. Printed text ends
    // up in out and the failure message in err, so a test can check both after the call.
    bool run(const char* base = nullptr, const char* const* zips = kZips, int zip_count = 2) {
        // Cleared first so that text from an earlier run in the same test cannot pass for this
        // run's message.
        memset(err, 0, sizeof err);
        testing::internal::CaptureStdout();
        bool ok = rom_unpack_sets("extracted", base, zips, zip_count, kTable, 3, err, sizeof err);
        out = testing::internal::GetCapturedStdout();
        return ok;
    }
};

// Ends the "still missing" message when a readable zip lacked the file. If the zip was empty or
// damaged, the message names that cause and goes without this advice.
const char* kTail =
    "; if your MAME set keeps it in a separate zip (a split or non-merged set without devices), put that zip in the "
    "roms folder too (docs/ROM_CHECKSUMS.md lists the files this game uses)";

TEST_F(UnpackSets, NoZipAnywhereListsEveryFolderInOrder) {
    struct Case {
        const char* appimage;  // null: unset
        const char* base;
        const char* folders;
    };
    // The AppImage's folder is the text before the last slash, so a value with no slash adds no
    // folder. "/Game.AppImage" gives "/", and joining that with "/roms" gives "//roms". A base
    // path is likewise used as given, which is why its trailing slash is doubled; an empty one
    // adds nothing.
    const Case cases[] = {
        {nullptr, nullptr, "., roms"},
        {nullptr, "", "., roms"},
        {"", nullptr, "., roms"},
        {"NoSlash.AppImage", nullptr, "., roms"},
        {"/opt/app/Game.AppImage", nullptr, "/opt/app, /opt/app/roms, ., roms"},
        {"/Game.AppImage", nullptr, "/, //roms, ., roms"},
        {nullptr, "/inst/dir/", "., roms, /inst/dir/, /inst/dir//roms"},
        {"/opt/app/Game.AppImage", "/inst/", "/opt/app, /opt/app/roms, ., roms, /inst/, /inst//roms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folders);
        // An empty APPIMAGE is set, which differs from an unset one, so the two need separate
        // calls.
        if (c.appimage)
            setenv("APPIMAGE", c.appimage, 1);
        else
            unsetenv("APPIMAGE");
        EXPECT_FALSE(run(c.base));
        EXPECT_EQ(std::string(err), std::string("no game.zip found (looked in: ") + c.folders + ")");
        EXPECT_EQ(out.find("Unpacking"), std::string::npos);
    }
    // The environment belongs to the whole process and TearDown leaves it alone, so the last
    // case's value would otherwise outlive this test.
    unsetenv("APPIMAGE");
}

TEST_F(UnpackSets, NamedZipFoundWhateverItsCase) {
    // The message must show the name as spelled on disk, not as listed in kZips. One member is
    // deflated and the other stored, so both ways of reading are used.
    put("roms/GAME.Zip", zip_build({mem("a.bin", A), mem("sub/b.bin", B, 0)}));
    EXPECT_TRUE(run()) << err;
    EXPECT_EQ(out, "Unpacking ROMs from roms/GAME.Zip into extracted ...\nROMs unpacked.\n");
    EXPECT_EQ(get("extracted/a.bin"), A);
    EXPECT_EQ(get("extracted/b.bin"), B);
    EXPECT_FALSE(exists("extracted/opt.bin"));
}

TEST_F(UnpackSets, SecondStartUnpacksNothing) {
    put("game.zip", zip_build({mem("a.bin", A), mem("sub/b.bin", B)}));
    ASSERT_TRUE(run()) << err;
    struct stat before;
    ASSERT_EQ(stat("extracted/a.bin", &before), 0);
    // The new zip offers a different a.bin of the same size. Finding the old content afterwards
    // shows that files already in place are kept.
    put("game.zip", zip_build({mem("a.bin", A2), mem("sub/b.bin", B)}));
    EXPECT_TRUE(run());
    EXPECT_EQ(out, "ROMs unpacked.\n");
    EXPECT_EQ(get("extracted/a.bin"), A);
}

TEST_F(UnpackSets, TwoZipsHoldingOneFile) {
    // The named zip supplies a.bin; the scanned "velto" zip holds another a.bin and b.bin.
    put("game.zip", zip_build({mem("a.bin", A)}));
    // Here b.bin sits at the top level although its row says sub/b.bin; the plain name matches
    // too. The second a.bin must not replace the one already written.
    put("roms/velto_io.zip", zip_build({mem("a.bin", A2), mem("b.bin", B)}));
    EXPECT_TRUE(run()) << err;
    EXPECT_EQ(get("extracted/a.bin"), A);
    EXPECT_EQ(get("extracted/b.bin"), B);
    EXPECT_EQ(count_of(out, "Unpacking ROMs from "), 2);
    EXPECT_NE(out.find("Unpacking ROMs from ./game.zip into extracted ...\n"), std::string::npos);
    EXPECT_NE(out.find("Unpacking ROMs from roms/velto_io.zip into extracted ...\n"), std::string::npos);
}

TEST_F(UnpackSets, ZipReachedByBothPassesIsProcessedOnce) {
    put("game.zip", zip_build({mem("a.bin", A)}));
    EXPECT_FALSE(run());
    // The scan's stem also fits game.zip, and the missing b.bin keeps the search going, so a
    // second reading would raise this count to 2.
    EXPECT_EQ(count_of(out, "Unpacking ROMs from ./game.zip"), 1);
    EXPECT_EQ(std::string(err), std::string("still missing b.bin -- no file of that name in ./game.zip (it belongs at "
                                            "sub/b.bin, or anywhere else in the zip)") +
                                    kTail);
}

TEST_F(UnpackSets, SameNameInTwoFoldersIsTwoZips) {
    // Each zip holds one of the two required files, so the run succeeds only if both are read.
    // Treating equal file names as duplicates would lose b.bin.
    put("game.zip", zip_build({mem("a.bin", A)}));
    put("roms/game.zip", zip_build({mem("sub/b.bin", B)}));
    EXPECT_TRUE(run()) << err;
    EXPECT_EQ(count_of(out, "Unpacking ROMs from "), 2);
}

TEST_F(UnpackSets, TopLevelMessageAndProblemNote) {
    // This row has no path inside the zip, hence "the top level of the zip" in the message where
    // kTable's b.bin gets "sub/b.bin".
    const RomFileSpec table[] = {{"z.bin", 10, nullptr, nullptr, 0}};
    const char* zips[] = {"game.zip"};
    put("game.zip", zip_build({mem("other.bin", A)}));
    memset(err, 0, sizeof err);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(rom_unpack_sets("extracted", nullptr, zips, 1, table, 1, err, sizeof err));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(err), std::string("still missing z.bin -- no file of that name in ./game.zip (it belongs at "
                                            "the top level of the zip)") +
                                    kTail);

    // The member now matches by name but has 11 bytes where the row wants 10. The note about the
    // unusable member then takes the place of the "still missing" text.
    put("game.zip", zip_build({mem("dumps/z.bin", "0123456789a")}));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(rom_unpack_sets("extracted", nullptr, zips, 1, table, 1, err, sizeof err));
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(err,
                 "z.bin cannot be used: \"dumps/z.bin\" in game.zip is 11 bytes, not the 10 bytes this game uses (a "
                 "different or damaged dump)");
}

TEST_F(UnpackSets, DamagedZipIsSkippedAndTheSearchGoesOn) {
    put("game.zip", zip_build({mem("a.bin", A)}));
    // Long enough to hold an end record, but 4000 equal bytes contain no zip signature.
    put("game_broken.zip", std::string(4000, 'x'));
    put("roms/game_more.zip", zip_build({mem("sub/b.bin", B)}));
    EXPECT_TRUE(run()) << err;
    EXPECT_NE(out.find("Unpacking ROMs from ./game_broken.zip into extracted ...\n"
                       "  (./game_broken.zip is not a zip file (or is damaged) -- skipped)\n"),
              std::string::npos);
    // The named pass ran first; the scan went on past the damaged zip.
    EXPECT_LT(out.find("./game.zip"), out.find("game_broken.zip"));
    // The current folder is scanned before roms, so the damaged zip comes up before the one that
    // supplies b.bin.
    EXPECT_LT(out.find("game_broken.zip"), out.find("roms/game_more.zip"));
    EXPECT_EQ(get("extracted/b.bin"), B);
}

TEST_F(UnpackSets, HardErrorsStopTheSearch) {
    put("game.zip", zip_build({mem("a.bin", A)}));
    put("roms/game.zip", zip_build({mem("sub/b.bin", B)}));
    // A folder in the place of the output file makes the write fail. The count of 1 below shows
    // that roms/game.zip was not tried after that.
    mkdirs("extracted/a.bin");
    EXPECT_FALSE(run());
    EXPECT_STREQ(err, "cannot write extracted/a.bin");
    EXPECT_EQ(count_of(out, "Unpacking ROMs from "), 1);
}

TEST_F(UnpackSets, EmptyAndUnreadableCandidatesArePassedOver) {
    put("game.zip", "");
    // A folder named like a zip is passed over without an "Unpacking" line. The empty file is
    // reported once, although both its exact name and the scan's stem fit it.
    mkdirs("roms/game.zip");
    put("roms/game_x.zip", zip_build({mem("a.bin", A), mem("sub/b.bin", B)}));
    EXPECT_TRUE(run()) << err;
    EXPECT_EQ(count_of(out, "Unpacking ROMs from "), 1);
    EXPECT_EQ(count_of(out, "  (./game.zip is empty (0 bytes: an incomplete download or copy?) -- skipped)\n"), 1);
}

// "roms" is the current folder under another name: the zip is the same file.
TEST_F(UnpackSets, OneFileReachedByTwoPathsIsReadOnce) {
    put("game.zip", zip_build({mem("a.bin", A)}));
    // ./game.zip and roms/game.zip are different strings for one file, so comparing paths alone
    // would read it twice. The missing b.bin keeps the search going long enough to reach the
    // second path.
    ASSERT_EQ(symlink(".", "roms"), 0);
    EXPECT_FALSE(run());
    EXPECT_EQ(count_of(out, "Unpacking ROMs from "), 1) << out;
}

TEST_F(UnpackSets, EmptyOrDamagedZipIsNamedInTheMessage) {
    struct Case {
        const char* label;
        std::string data;
        const char* err;
    } const kCases[] = {
        {"empty", "", "still missing a.bin -- ./game.zip is empty (0 bytes: an incomplete download or copy?)"},
        {"directory moved", zip_build({mem("a.bin", A), mem("sub/b.bin", B)}).insert(0, 7, '\0'),
         "still missing a.bin -- ./game.zip is damaged (its central directory is not where its end record says: a cut "
         "or damaged download?)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        put("game.zip", c.data);
        EXPECT_FALSE(run());
        EXPECT_STREQ(err, c.err);
    }
}

TEST_F(UnpackSets, TwentyFifthZipIsNotTried) {
    // None of the 25 zips holds a wanted file, so the search cannot end early by success and the
    // limit of 24 is what stops it.
    for (int i = 1; i <= 25; i++) {
        char name[32];
        snprintf(name, sizeof name, "roms/game%02d.zip", i);
        put(name, zip_build({mem("unrelated.bin", "x")}));
    }
    EXPECT_FALSE(run());
    EXPECT_EQ(count_of(out, "Unpacking ROMs from "), 24);
    // rfind with position 0 is a test for a prefix. Which of the numbered zips the message names
    // is left open.
    EXPECT_EQ(std::string(err).rfind("still missing a.bin -- no file of that name in roms/game", 0), 0u) << err;
}

TEST_F(UnpackSets, ScanFindsOnlyTheSetStemAndTheMakerWord) {
    // "gamepack" counts because it begins with the stem "game", and "VELTO_snd" because the maker
    // word matches in any case. other.zip has a usable a.bin but fits neither, so it must not
    // appear in the output.
    put("gamepack.zip", zip_build({mem("a.bin", A)}));
    put("roms/VELTO_snd.ZIP", zip_build({mem("sub/b.bin", B)}));
    put("roms/other.zip", zip_build({mem("a.bin", A2)}));
    EXPECT_TRUE(run()) << err;
    EXPECT_EQ(out.find("other.zip"), std::string::npos);
    EXPECT_EQ(get("extracted/a.bin"), A);
}

TEST_F(UnpackSets, BasePathFolders) {
    // The zip lies in neither "." nor "roms", so only the base path leads to it. The trailing
    // slash shows up as "//roms" in the printed path.
    std::string base = dir.path + "/inst/";
    put("inst/roms/game.zip", zip_build({mem("a.bin", A), mem("sub/b.bin", B)}));
    EXPECT_TRUE(run(base.c_str())) << err;
    EXPECT_NE(out.find("Unpacking ROMs from " + base + "/roms/game.zip into extracted ...\n"), std::string::npos);
}

TEST_F(UnpackSets, NoZipNames) {
    // With a count of 0 the call fails with its own message instead of listing folders.
    EXPECT_FALSE(run(nullptr, kZips, 0));
    EXPECT_STREQ(err, "no ROM-set zip is named for this game");
}

}  // namespace
