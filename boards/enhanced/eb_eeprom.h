// The enhanced board's EEPROM image file "<short name>_eeprom.nv".
#pragma once

// Reads the file into the board's EEPROM image (windowed runs without a replay only) and
// remembers the path for the saves.
void eb_eeprom_load(const char* path);
// Saves the image when a file was loaded; nothing otherwise.
void eb_eeprom_save();
// Test aid: forgets the path, the saved copy and the flags.
void eb_eeprom_reset_for_tests();
