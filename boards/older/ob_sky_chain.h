// The sky panorama carried into the wide picture's margins: a row of equal group-2 slices
// (the chain) is continued past both edges with slices learned in earlier frames as the
// chain's neighbours, or with the tile-map entry next to the edge slice's own.
#pragma once
#include <cstdint>

struct ObSkyStats {
    int length;                     // chain members this frame (0: no valid chain)
    int drawn_left, drawn_right;    // learned slices drawn
    int guessed_left, guessed_right;
    bool missing_left, missing_right;
};

// Extends the chain into the wide layer ((496 + 2e) x 480, board column -e first), drawing
// only into empty pixels. Also prints the "[WIDE2D]" line when the game's WIDELOG is set.
void ob_sky_chain_extend(uint16_t* wide, int e);
const ObSkyStats& ob_sky_chain_stats();
// Tests: forget the learned slices and the previous chain.
void ob_sky_chain_reset();
