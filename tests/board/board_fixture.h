// Shared set-up of the board tests: a test descriptor, a running CPU record, a clean
// memory record and a scratch folder per test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/game_descriptor.h"
#include "core/m68k_runtime.h"

extern GameDescriptor g_test_desc;

// Fresh descriptor copy, memory, statistics, board and EEPROM state; handlers removed.
void board_test_reset();
M68kStats* test_stats();

// A new empty folder under the system temp folder.
std::string make_temp_dir();
bool write_file(const std::string& path, const void* data, size_t size);
// Size of a file, -1 when missing.
long file_size(const std::string& path);
std::string read_file(const std::string& path);

// Number of non-overlapping occurrences of needle in hay.
int count_of(const std::string& hay, const std::string& needle);

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { board_test_reset(); }
};
