// Shared set-up of the board tests: a test descriptor, a running CPU record, a clean
// memory record and a scratch folder per test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/game_descriptor.h"
#include "core/m68k_runtime.h"
#include "tests/platform/temp_dir.h"  // TempDir, read_file

extern GameDescriptor g_test_desc;

// Fresh descriptor copy, memory, statistics, board and EEPROM state; handlers removed.
void board_test_reset();
M68kStats* test_stats();

bool write_file(const std::string& path, const void* data, size_t size);
// Size of a file, -1 when missing.
long file_size(const std::string& path);

// Number of non-overlapping occurrences of needle in hay.
int count_of(const std::string& hay, const std::string& needle);

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { board_test_reset(); }
};
