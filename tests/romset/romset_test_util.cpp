/*
 * Runs each test in its own temporary folder by making it the process's current folder, so the
 * relative paths given to put, get and exists land there.
 */
#include "tests/romset/romset_test_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/zip_reader.h"
#include "platform/dir_list.h"
#include "tests/romset/zip_writer.h"

void RomTmp::SetUp() {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd = cwd;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // The search takes folders from APPIMAGE, so a value inherited from the shell would change the
    // expected messages.
    unsetenv("APPIMAGE");
    zip_alloc_hook = nullptr;
}

void RomTmp::TearDown() {
    zip_alloc_hook = nullptr;
    EXPECT_EQ(chdir(old_cwd.c_str()), 0);
}

void RomTmp::mkdirs(const std::string& rel) { dir_make(rel.c_str()); }

void RomTmp::put(const std::string& rel, const std::string& data) {
    size_t slash = rel.rfind('/');
    if (slash != std::string::npos) mkdirs(rel.substr(0, slash));
    ASSERT_TRUE(write_file(rel, data)) << rel;
}

std::string RomTmp::get(const std::string& rel) {
    std::string s;
    if (!read_file(rel, &s)) return "<none>";
    return s;
}

bool RomTmp::exists(const std::string& rel) {
    struct stat st;
    return stat(rel.c_str(), &st) == 0;
}

int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    // Advancing by one character counts overlapping hits: "aa" occurs twice in "aaa".
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
    return n;
}
