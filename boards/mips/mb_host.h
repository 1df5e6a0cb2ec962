// The MIPS family's host: window, event frame and quit.
#pragma once

// Starts the host with a window scale (0: the display settings decide) and the
// fullscreen request; 1 when the window is up.
int mb_host_init(int scale, int fullscreen);
// One host frame from the frame hook.
void mb_host_pump();
// 1 when the host window exists.
int mb_host_has_window();
// One host frame (game_frame 1 for the first of a game frame, 0 while held); 0 when the
// program must quit.
int mb_host_frame(int game_frame);
// The runtime's per-slice callback while pictures are paced from the slice ends.
void mb_host_swap();
