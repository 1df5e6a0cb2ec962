// Shared fixture of the ROM-set tests: each test runs in a fresh temporary folder that
// is the current folder (the search looks in "." and "roms").
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/temp_dir.h"

class RomTmp : public ::testing::Test {
protected:
    TempDir dir;  // the current folder during the test; removed with the fixture
    std::string old_cwd;
    void SetUp() override;
    void TearDown() override;
    void mkdirs(const std::string& rel);
    void put(const std::string& rel, const std::string& data);
    std::string get(const std::string& rel);  // "<none>" when unreadable
    bool exists(const std::string& rel);
};

// Number of times needle occurs in hay.
int count_of(const std::string& hay, const std::string& needle);
