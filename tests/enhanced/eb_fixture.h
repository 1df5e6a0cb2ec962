// Shared set-up of the enhanced-board unit tests: a fresh board, the test game's record
// and the board's 68K instance bound to a table of the test's own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "boards/enhanced/eb_m68k.h"
#include "boards/enhanced/eb_main.h"
#include "boards/enhanced/eb_memory.h"
#include "boards/enhanced/eb_sched.h"

// A fresh board and run options for desc (the test game's by default), the 68K bound to
// table (empty when null), reset with IPL 0 and a large budget.
void eb_fixture_setup(const EbGameDescriptor* desc = nullptr, const M68kDispatchTable* table = nullptr);
extern const EbGameDescriptor eb_fixture_desc;

// A new folder /tmp/<prefix>_XXXXXX for a test's ROM files ("" when it cannot be made), and
// a whole file written there (the test fails when it cannot be opened).
std::string eb_temp_dir(const char* prefix);
void eb_write_file(const std::string& path, const std::vector<uint8_t>& data);
