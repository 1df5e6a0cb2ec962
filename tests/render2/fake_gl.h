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

struct FakeGlState {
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
