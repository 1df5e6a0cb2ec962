/*
 * Holds the one inputs object, starting with its in-class defaults.
 */
#include "boards/mips/mb_inputs.h"

MbInputs mb_inputs;
