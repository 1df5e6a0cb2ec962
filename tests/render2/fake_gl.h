// A recording stand-in for the GL table: every entry point is a no-op that logs its name;
// the calls the renderer tests look at also keep their arguments.
#pragma once
#include <string>
#include <vector>
#include <cstdint>

struct GlCall {
    std::string name;
    long a[8];
};

// One glDrawArrays with the client arrays it read.
struct FakeDraw {
    int count;
    int pos_size;
    std::vector<float> pos, col, tc;
    unsigned texture;  // bound at the draw
};

struct FakeGlState {
    std::vector<FakeDraw> draws;
    const float* vp = nullptr;
    const float* cp = nullptr;
    const float* tp = nullptr;
    int vp_size = 2;
    unsigned bound = 0;
    std::vector<GlCall> calls;
    int max_texture = 16384;
    int viewport[4] = {0, 0, 640, 480};
    unsigned next_texture = 1;
    bool active_texture = true;  // the second texture unit is offered
};
extern FakeGlState fake_gl;

// Installs the fake table (a fresh state with the given options).
void fake_gl_install(int max_texture = 16384, bool active_texture = true);
std::vector<GlCall> fake_gl_calls(const char* name);
int fake_gl_count(const char* name);
// Whether cap was last enabled (true) or disabled (false); -1 never touched.
int fake_gl_cap_state(long cap);
