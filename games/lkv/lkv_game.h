// lkv's record for the older board's main.
#pragma once
#include "boards/older/older_main.h"

const ObGameRecord* lkv_game();
