// The pointer-to-picture mapping on plain numbers (no window or SDL state).
#include "host/hostx.h"

void hostx_mouse_to_picture(const HostxMouseView* v, const HostxGunRect* gun, float* x, float* y, bool* inside) {
    float mx = (float)v->mouse_x, my = (float)v->mouse_y;
    float px = v->window_w ? (float)v->drawable_w * mx / (float)v->window_w : (float)v->drawable_w * mx;
    float py = v->window_h ? (float)v->drawable_h * my / (float)v->window_h : (float)v->drawable_h * my;
    float fx = (px - (float)gun->x) / (float)gun->w, fy = (py - (float)gun->y) / (float)gun->h;
    *x = fx;
    *y = fy;
    *inside = v->mouse_x > 0 && v->mouse_y > 0 && v->mouse_x < v->window_w - 1 && v->mouse_y < v->window_h - 1 &&
              fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1 && v->focus;
}
