// The chosen crosshair picture as a GL texture, drawn centred on the aim point (the reader
// and the list are host/xhair_image.h). Main thread, inside the host frame's drawing.
#pragma once

// Draws the selected picture centred at (x, y) in window pixels (origin top left, the
// caller's projection), at its own size on a picture 1080 pixels high and in proportion on
// others. False when the caller draws the built-in cross: the built-in cross is chosen,
// or the chosen file could not be read (logged once per choice and run).
bool xhair_draw(float x, float y, float picture_height);
// The quad xhair_draw gives for an image of w x h pixels (left, top, right, bottom).
struct XhairQuad {
    float x0, y0, x1, y1;
};
XhairQuad xhair_quad(float x, float y, float picture_height, int w, int h);
// Test aid: forgets the texture state (the GL context it belonged to has gone).
void xhair_draw_reset();
