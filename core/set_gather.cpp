// --set gathering, shared by every board family's main: the one walker is platform's.
#include "core/set_gather.h"

#include "platform/env.h"

int core_gather_set(int argc, char** argv) { return env_gather_set(argc, argv); }
