// Shared set-up of the renderer tests: a descriptor the tests may change, clean renderer
// state, a scratch folder, and a word reader over a scene kit's display list.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/game_descriptor.h"
#include "render/scene_walk.h"
#include "tests/kit/scene_kit.h"

extern GameDescriptor g_render_desc;

// Descriptor back to the base one; list, DSP gate, walk state, wide-screen state cleared.
void render_test_reset();
std::string make_temp_dir();
void remove_dir(const std::string& dir);
std::string read_text(const std::string& path);
bool write_bytes(const std::string& path, size_t size, uint8_t fill = 0);
// Sets name to value, or unsets it when value is null.
void set_env(const char* name, const char* value);

// The display list the reader serves.
void use_display_list(const scene_kit::DisplayList* dl);
int32_t kit_list_read(uint32_t addr);

// Point memory from a kit ROM (no point RAM reader unless given).
void use_point_rom(const scene_kit::PointRom* rom, RenderWordReader point_ram = nullptr);

// Walks dl into the render list (reset first) and sorts it as the scene walk does.
int walk_into_list(const scene_kit::DisplayList& dl);

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override { render_test_reset(); }
};
