// A scratch folder per test, removed with everything in it afterwards.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/plat_test_XXXXXX";
        // mkdtemp replaces the X's in place, so the template must be a writable array. On failure
        // path stays empty and the destructor removes nothing.
        const char* p = mkdtemp(tmpl);
        path = p ? p : "";
    }
    ~TempDir() {
        // Contents are visited before their folder, because remove fails on a folder that is not
        // empty. Symbolic links are removed themselves, not followed.
        if (!path.empty())
            nftw(path.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return remove(f); },
                 16, FTW_DEPTH | FTW_PHYS);
    }
    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

inline bool write_file(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first so that the file is closed even after a short write, and its own failure
    // to flush counts too.
    return fclose(f) == 0 && ok;
}

// Whole file, or missing ("<missing>" unless given) when it cannot be opened.
inline std::string read_file(const std::string& path, const char* missing = "<missing>") {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return missing;
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

inline bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}
