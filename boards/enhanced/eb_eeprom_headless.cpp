// Stand-in for the EEPROM file until it is built: nothing is read or written.
#include "boards/enhanced/eb_eeprom.h"

void eb_eeprom_load(const char* path) {}
void eb_eeprom_save() {}
