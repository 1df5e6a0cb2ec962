// The lamp and recoil output server.
#pragma once

// Stops the server thread (the exit report calls it first).
void mb_outputs_stop();
