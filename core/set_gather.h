// --set gathering, shared by every board family's main.
#pragma once

// Gathers every "--set KEY=VALUE" / "--set=KEY=VALUE" into ENG_SET (8192-byte buffer)
// and removes them from argv (null-terminated again). Returns the new argc.
int core_gather_set(int argc, char** argv);
