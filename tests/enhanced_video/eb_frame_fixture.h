// A frame of the enhanced video built from byte images: the memories the build reads, a
// display list served by a fake word reader and a point ROM with square models.
#pragma once
#include <cstdint>
#include <vector>

#include "boards/enhanced/eb_video.h"
#include "tests/enhanced_video/ev_fixture.h"
#include "tests/kit/scene_kit.h"

struct EvFrame {
    std::vector<uint8_t> pal = std::vector<uint8_t>(0x18000);
    std::vector<uint8_t> mix = std::vector<uint8_t>(0x400);
    std::vector<uint16_t> cz = std::vector<uint16_t>(4 * 256);
    std::vector<uint8_t> cgram = std::vector<uint8_t>(0x1E000);
    std::vector<uint8_t> text = std::vector<uint8_t>(0x2000);
    std::vector<uint16_t> spot = std::vector<uint16_t>(2048);
    scene_kit::DisplayList dl;
    scene_kit::PointRom rom;
    EbVideoFrame f{};

    EvFrame();
    ~EvFrame();
    // A model of one group of squares of half-size h under object code.
    void model(int code, const std::vector<int32_t>& halves);
    // Camera at 0x304, then one object per (code, z), then the end.
    void list(const std::vector<std::pair<int, int32_t>>& objects);
    // Sprite memories of s go into the frame.
    void sprites(EvSprites* s);
    void fade(int flags, int amount, int r = 0xFF, int g = 0xFF, int b = 0xFF);
    // Builds one frame; the point data is handed over first.
    void build();
};
