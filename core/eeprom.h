// The board's 8 KB EEPROM image (guest 0x58000000, held in board_mem()->eeprom), its
// user file, and the operator settings that start-up, the host and the network session
// write into the game's checksummed settings records and live work-RAM copies.
#pragma once
#include <cstddef>
#include <cstdint>

struct EepromImage {
    uint8_t* image;          // board_mem()->eeprom
    uint8_t saved[8192];     // as last loaded from or saved to the file
    char path[512];
    bool loaded;             // without it nothing is ever saved
    bool save_failed_logged;
};

EepromImage* eeprom_state();

// Settings records in the image: 32-byte copies, check word in bytes 30-31.
constexpr uint32_t kEeRecPlay = 0x280;
constexpr uint32_t kEeRecPlayCopy = 0x2A0;
constexpr uint32_t kEeRecCabinet = 0x2C0;
constexpr uint32_t kEeRecCabinetCopy = 0x2E0;
constexpr uint32_t kEeRecBytes = 32;

// Ones' complement of the 16-bit sum of bytes 0-29.
uint16_t eeprom_record_check(const uint8_t* rec);
bool eeprom_record_valid(const uint8_t* rec);

// Step 2 of board_init: the descriptor's default image, else <prefix>_EEPROM_FILL / 0xFF.
void eeprom_fill_default(const char* rom_dir);

void board_eeprom_load(const char* file);
void board_eeprom_save();

void board_set_free_play(int on);
bool board_get_free_play();
void board_set_wheel_motor(int on);
void board_set_link_cabinet(int n);

// Test aid: clears the saved copy, path and flags.
void eeprom_reset_state();
