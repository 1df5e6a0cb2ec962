/*
 * Checks folder listing, the path lookup that ignores letter case, file sizes and folder creation
 * against real files in a temporary folder. The lookup tests share a fixture tree of mixed-case
 * names and compare the path written into the caller's buffer with the spelling on disk. The
 * listing test gathers entries through a callback whose context pointer carries the results and
 * the stopping point. The fixture needs a file system that tells case apart, because names such as
 * exact/a.txt and exact/A.TXT must exist side by side.
 */
#include "platform/dir_list.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

class DirFindCi : public ::testing::Test {
protected:
    TempDir t;
    // A fatal failure here keeps the test body from running, so the lookups never work on a
    // half-built tree.
    void SetUp() override {
        ASSERT_FALSE(t.path.empty());
        // Parents stand before their subfolders because mkdir creates one level at a time.
        for (const char* d : {"Roms", "Roms/sub", "Roms/sub/Deep", "exact", "DATA", "caf\xc3\xa9"})
            ASSERT_EQ(mkdir((t / d).c_str(), 0755), 0) << d;
        for (const char* f : {"Roms/ZevRin.zip", "Roms/sub/Deep/File.BIN", "exact/a.txt", "exact/A.TXT",
                              "exact/B.txt", "exact/b.TXT", "data", "DATA/x", "caf\xc3\xa9/n"})
            ASSERT_TRUE(write_file(t / f, f)) << f;
    }
};

struct FindCase {
    const char* name;
    const char* expect;  // relative to the folder; null: not found
};

TEST_F(DirFindCi, EachComponentIgnoresAsciiCase) {
    // Worked example for the tie rule: "EXACT/B.TXT" fits both B.txt and b.TXT but equals neither,
    // and 'B' (0x42) sorts before 'b' (0x62), so B.txt is expected.
    const FindCase cases[] = {
        {"Roms/ZevRin.zip", "Roms/ZevRin.zip"},
        {"roms/zevrin.ZIP", "Roms/ZevRin.zip"},
        {"ROMS/SUB/deep/file.bin", "Roms/sub/Deep/File.BIN"},
        {"roms", "Roms"},
        {"roms//zevrin.zip", "Roms/ZevRin.zip"},
        {"./roms/zevrin.zip", "Roms/ZevRin.zip"},
        // Exact spellings win over other ones that differ only in case.
        {"exact/a.txt", "exact/a.txt"},
        {"exact/A.TXT", "exact/A.TXT"},
        // No exact match: the byte-wise smallest spelling, whatever the listing order.
        {"exact/A.txt", "exact/A.TXT"},
        {"EXACT/B.TXT", "exact/B.txt"},
        // "data" is a file; going through it needs the folder "DATA".
        {"data/x", "DATA/x"},
        {"data", "data"},
        // Case folding is ASCII only.
        {"CAF\xc3\xa9/N", "caf\xc3\xa9/n"},
        {"CAF\xc3\x89/n", nullptr},
        {"roms/missing.zip", nullptr},
        {"nope/zevrin.zip", nullptr},
        {"roms/zevrin.zip/x", nullptr},
        {"roms/../data", nullptr},
        {"..", nullptr},
        {"", nullptr},
        {"/", nullptr},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        char out[512];
        bool ok = dir_find_ci(t.path.c_str(), c.name, out, sizeof out);
        EXPECT_EQ(ok, c.expect != nullptr);
        // The buffer is read only after a success, and a null expectation must not reach the path
        // join.
        if (ok && c.expect) {
            EXPECT_EQ(std::string(out), t / c.expect);
        }
    }
}

TEST_F(DirFindCi, FolderGivenWithSlashOrEmpty) {
    char out[512];
    // The slash already on the folder must not appear twice in the result.
    ASSERT_TRUE(dir_find_ci((t.path + "/").c_str(), "roms/zevrin.zip", out, sizeof out));
    EXPECT_EQ(std::string(out), t / "Roms/ZevRin.zip");
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working folder belongs to the whole process, so it is put back before the results are
    // checked; a failed check can then not leave later tests in the wrong place.
    ASSERT_EQ(chdir(t.path.c_str()), 0);
    bool ok = dir_find_ci("", "ROMS/zevrin.zip", out, sizeof out);
    // The second result goes into the upper half of the buffer, so the first one is still there to
    // compare below.
    bool ok_null = dir_find_ci(nullptr, "roms", out + 256, 256);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(ok);
    EXPECT_STREQ(out, "Roms/ZevRin.zip");
    EXPECT_TRUE(ok_null);
    EXPECT_STREQ(out + 256, "Roms");
}

TEST_F(DirFindCi, OutputBufferBounds) {
    std::string want = t / "Roms/ZevRin.zip";
    std::vector<char> out(want.size() + 8, 'x');
    // A size equal to the text length leaves no room for the ending zero and must fail; one byte
    // more is the exact fit.
    EXPECT_FALSE(dir_find_ci(t.path.c_str(), "roms/zevrin.zip", out.data(), want.size()));
    EXPECT_TRUE(dir_find_ci(t.path.c_str(), "roms/zevrin.zip", out.data(), want.size() + 1));
    EXPECT_EQ(std::string(out.data()), want);
    EXPECT_FALSE(dir_find_ci(t.path.c_str(), std::string(300, 'a').c_str(), out.data(), out.size()));
}

struct Listing {
    std::vector<std::pair<std::string, bool>> seen;
    size_t stop_after;
};

// Returning false ends the listing. With stop_after 1 the first entry makes the size 1, and 1 < 1
// is false, so nothing follows it.
bool collect(const char* name, bool is_dir, void* ctx) {
    Listing* l = (Listing*)ctx;
    l->seen.push_back({name, is_dir});
    return l->seen.size() < l->stop_after;
}

TEST(DirList, EntriesWithKindAndEarlyStop) {
    TempDir t;
    ASSERT_EQ(mkdir((t / "sub").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(t / "f.bin", "abc"));
    // A relative link target is resolved from the link's own folder, so both links point inside
    // the temporary folder.
    ASSERT_EQ(symlink("sub", (t / "link_to_dir").c_str()), 0);
    ASSERT_EQ(symlink("f.bin", (t / "link_to_file").c_str()), 0);

    Listing all{{}, 100};
    ASSERT_TRUE(dir_list(t.path.c_str(), collect, &all));
    // The file system gives entries in no fixed order, so they are sorted before the comparison.
    std::sort(all.seen.begin(), all.seen.end());
    std::vector<std::pair<std::string, bool>> want = {
        {"f.bin", false}, {"link_to_dir", true}, {"link_to_file", false}, {"sub", true}};
    EXPECT_EQ(all.seen, want);

    Listing one{{}, 1};
    // Stopping early on the callback's request still counts as a successful listing.
    ASSERT_TRUE(dir_list(t.path.c_str(), collect, &one));
    EXPECT_EQ(one.seen.size(), 1u);

    Listing none{{}, 100};
    EXPECT_FALSE(dir_list((t / "missing").c_str(), collect, &none));
    EXPECT_FALSE(dir_list((t / "f.bin").c_str(), collect, &none));
    EXPECT_TRUE(none.seen.empty());
}

TEST(DirList, SizesAndFolders) {
    TempDir t;
    ASSERT_TRUE(write_file(t / "empty", ""));
    ASSERT_TRUE(write_file(t / "eight", std::string(8192, 'e')));
    EXPECT_EQ(file_size((t / "empty").c_str()), 0);
    EXPECT_EQ(file_size((t / "eight").c_str()), 8192);
    EXPECT_EQ(file_size((t / "missing").c_str()), -1);
    EXPECT_EQ(file_size(t.path.c_str()), -1) << "a folder has no file size";

    EXPECT_TRUE(dir_exists(t.path.c_str()));
    EXPECT_FALSE(dir_exists((t / "eight").c_str()));
    EXPECT_FALSE(dir_exists((t / "missing").c_str()));
    EXPECT_FALSE(dir_exists(""));

    struct MakeCase {
        const char* rel;
        bool ok;
    };
    // "eight" is the regular file written above, so it can neither become a folder nor hold one.
    const MakeCase cases[] = {
        {"a", true},          {"b/c/d", true},  {"b/c/d/", true},  {"a", true},  // already there
        {"eight/x", false},   {"eight", false},
    };
    for (const MakeCase& c : cases) {
        SCOPED_TRACE(c.rel);
        EXPECT_EQ(dir_make((t / c.rel).c_str()), c.ok);
        // One flag serves both checks: a refused path must also not be a folder afterwards.
        EXPECT_EQ(dir_exists((t / c.rel).c_str()), c.ok);
    }
    EXPECT_FALSE(dir_make(""));
}

}  // namespace
