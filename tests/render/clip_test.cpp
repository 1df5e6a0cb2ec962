#include "render/clip.h"
#include "tests/render/render_fixture.h"
int clip_placeholder;
