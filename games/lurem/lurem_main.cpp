// Lure Monarch.
#include "boards/mips/mb_main.h"

int main(int argc, char** argv) { return mb_main(argc, argv); }
