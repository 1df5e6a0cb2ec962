// The GUI back end on Dear ImGui 1.86 (its older KeysDown/KeyMap input model): context,
// font, style, the SDL event feed, drawing the draw lists through the GL table, the
// shared widgets and the on-screen message.
#include "host/ui_backend.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/ui_layout.h"
#include "render/gl_functions.h"

namespace {

// GL enums used here (the GL table takes plain integers).
constexpr unsigned kGlTexture2d = 0x0DE1, kGlMinFilter = 0x2801, kGlMagFilter = 0x2800, kGlLinear = 0x2601;
constexpr unsigned kGlRgba = 0x1908, kGlUnsignedByte = 0x1401, kGlUnsignedShort = 0x1403, kGlFloat = 0x1406;
constexpr unsigned kGlEnableBit = 0x2000, kGlColorBufferBit = 0x4000, kGlTransformBit = 0x1000;
constexpr unsigned kGlCullFace = 0x0B44, kGlDepthTest = 0x0B71, kGlScissorTest = 0x0C11, kGlBlend = 0x0BE2;
constexpr unsigned kGlSrcAlpha = 0x0302, kGlOneMinusSrcAlpha = 0x0303;
constexpr unsigned kGlProjection = 0x1701, kGlModelview = 0x1700;
constexpr unsigned kGlVertexArray = 0x8074, kGlColorArray = 0x8076, kGlTexCoordArray = 0x8078;
constexpr unsigned kGlTriangles = 0x0004;
constexpr unsigned kGlTextureBit = 0x40000, kGlCurrentProgram = 0x8B8D, kGlAlphaTest = 0x0BC0;
constexpr unsigned kGlTextureEnv = 0x2300, kGlTextureEnvMode = 0x2200, kGlModulate = 0x2100;

// The slot counts match the GUI's KeysDown[512] and MouseDown[5]. apply_releases walks those
// arrays by these counts, so a larger number would run past their ends.
constexpr int kKeySlots = 512;
constexpr int kMouseSlots = 5;
constexpr int kOsdBytes = 96;

// ui_render hands ImGui's vertex buffer to GL with UiVertex's offsets and 16-bit indices, so an
// ImGui built with another vertex size or index type has to stop here.
static_assert(sizeof(UiVertex) == 20 && sizeof(ImDrawVert) == 20, "vertex layout");
static_assert(sizeof(ImDrawIdx) == 2, "16-bit indices");

// The state tied to one GUI context. Setup and shutdown replace it whole, so a fresh start carries
// over no held keys and no old texture id. frame_open is true from NewFrame until Render.
struct UiBackend {
    SDL_Window* window;
    unsigned font_texture;
    ImGuiContext* context;
    uint64_t last_ms;
    bool frame_open;
    bool frame_seen;  // a NewFrame has read the latched input
    bool insert_mode;
    // A press and its release inside one frame would vanish under the polled key model:
    // the release waits for the next frame.
    bool key_pressed[kKeySlots];
    bool key_release[kKeySlots];
    bool mouse_pressed[kMouseSlots];
    bool mouse_release[kMouseSlots];
    // Stand in for the window's size when window is null.
    int headless_w, headless_h;
    float headless_scale;
};
UiBackend g_ui;
float g_scale = 1.0f;
char g_osd_text[kOsdBytes];
int g_osd_frames;
// The paste callback returns a pointer, so the text has to outlive the call; the next paste
// overwrites it.
char g_clip[1024];
constexpr int kExtraFonts = 4;
// Shares its index with g_extra_fonts: the size at i, in window units, is the one the font at i is
// baked from.
float g_extra_sizes[kExtraFonts];
int g_extra_count;
ImFont* g_extra_fonts[kExtraFonts];

constexpr size_t kTextLogBytes = 16384;
constexpr int kTextLogItems = 512;
struct TextLogItem {
    uint32_t offset, length;
    float x, y, w, h;
};
// Each logged text is followed by a line feed in text; an item's offset and length leave that line
// feed out.
struct TextLog {
    bool on;
    size_t used;
    int items;
    char text[kTextLogBytes];
    TextLogItem item[kTextLogItems];
};
TextLog g_text_log;

// After the widget that showed text: its rectangle is the GUI's last item.
void text_log_add(const char* text) {
    if (!g_text_log.on) return;
    size_t n = strlen(text);
    // The test keeps room for the line feed and the NUL: with used at 16380 two characters still
    // fit (used becomes 16383 and the NUL takes the last byte), three do not.
    if (g_text_log.used + n + 1 >= kTextLogBytes || g_text_log.items >= kTextLogItems) return;  // whole texts only
    ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    g_text_log.item[g_text_log.items++] = {(uint32_t)g_text_log.used, (uint32_t)n, mn.x, mn.y, mx.x - mn.x, mx.y - mn.y};
    memcpy(g_text_log.text + g_text_log.used, text, n);
    g_text_log.used += n;
    g_text_log.text[g_text_log.used++] = '\n';
    g_text_log.text[g_text_log.used] = '\0';
}

// Gives the window size in w and h and the drawable's pixels in dw and dh. Without a window they
// come from the headless fields, which are zero until ui_init_headless sets them.
void window_sizes(int* w, int* h, int* dw, int* dh) {
    *w = *h = *dw = *dh = 0;
    if (g_ui.window) {
        SDL_GetWindowSize(g_ui.window, w, h);
        SDL_GL_GetDrawableSize(g_ui.window, dw, dh);
        return;
    }
    *w = g_ui.headless_w;
    *h = g_ui.headless_h;
    *dw = (int)(g_ui.headless_w * g_ui.headless_scale);
    *dh = (int)(g_ui.headless_h * g_ui.headless_scale);
}

ImVec4 rgba(int r, int g, int b, int a) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
ImVec4 rgba(const UiColour& c) { return rgba(c.r, c.g, c.b, c.a); }

const char* imgui_get_clipboard(void* user) { return ui_clipboard_paste_cb(user); }
void imgui_set_clipboard(void* user, const char* text) { ui_clipboard_copy_cb(user, text, text ? (int)strlen(text) : 0); }

// One key or mouse button of the polled model: io_down is what the GUI reads.
void latch(bool* io_down, bool* pressed, bool* release, bool down) {
    // Press and release before one frame: the release finds *pressed still set and only marks
    // *release, so io_down stays true for the frame to read. A second press before that frame
    // cancels the release held back.
    if (down) {
        *io_down = true;
        *pressed = true;
        *release = false;
    } else if (*pressed) {
        *release = true;
    } else {
        *io_down = false;
    }
}

// At a new frame's input: the releases held back for the frame that saw the press.
void apply_releases(bool* io_down, bool* pressed, bool* release, int count) {
    for (int i = 0; i < count; i++) {
        // A key still held keeps io_down and loses only its pressed mark, so its later release
        // takes effect at once.
        if (release[i]) io_down[i] = false;
        release[i] = pressed[i] = false;
    }
}

void feed_key(int scancode, bool down) {
    if (scancode < 0 || scancode >= kKeySlots) return;
    latch(&ImGui::GetIO().KeysDown[scancode], &g_ui.key_pressed[scancode], &g_ui.key_release[scancode], down);
}

void feed_mouse(int button, bool down) {
    if (button < 0 || button >= kMouseSlots) return;
    latch(&ImGui::GetIO().MouseDown[button], &g_ui.mouse_pressed[button], &g_ui.mouse_release[button], down);
}

// Modifiers are refreshed from SDL on each key event. Only the keys named in the switch and F1 to
// F12 can reach KeysDown, but the result is 1 for every key. Typed characters come in through
// SDL_TEXTINPUT instead.
int feed_key_event(const SDL_KeyboardEvent& k) {
    ImGuiIO& io = ImGui::GetIO();
    bool down = k.type == SDL_KEYDOWN;
    SDL_Keymod mod = SDL_GetModState();
    bool ctrl = (mod & KMOD_CTRL) != 0;
    io.KeyCtrl = ctrl;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    SDL_Scancode sc = k.keysym.scancode;
    switch (sc) {
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT:
        // On a press the event alone is enough; on a release the flag stays set while SDL still
        // reports a Shift held, such as the one on the other side.
        io.KeyShift = down || (mod & KMOD_SHIFT) != 0;
        break;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT:
        io.KeyAlt = down || (mod & KMOD_ALT) != 0;
        break;
    case SDL_SCANCODE_DELETE: case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: case SDL_SCANCODE_TAB:
    case SDL_SCANCODE_BACKSPACE: case SDL_SCANCODE_HOME: case SDL_SCANCODE_END: case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_UP: case SDL_SCANCODE_DOWN: case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_ESCAPE:
        feed_key(sc, down);
        break;
    case SDL_SCANCODE_Z: case SDL_SCANCODE_Y: case SDL_SCANCODE_C: case SDL_SCANCODE_V: case SDL_SCANCODE_X:
    case SDL_SCANCODE_A:
        // Editing shortcuts: pressed only with Ctrl; a release always goes through so
        // no key stays held when Ctrl is let go first.
        if (!down || ctrl) feed_key(sc, down);
        break;
    case SDL_SCANCODE_INSERT:
        if (down) g_ui.insert_mode = !g_ui.insert_mode;
        feed_key(sc, down);
        break;
    default:
        if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) feed_key(sc, down);
        break;
    }
    return 1;
}

// The GUI counts left, right, middle, while SDL numbers the middle button before the right one, so
// SDL's number cannot serve as the slot. feed_mouse turns the -1 away.
int mouse_slot(int sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
    }
}

void set_style_colours() {
    ImGuiStyle& s = ImGui::GetStyle();
    s.Colors[ImGuiCol_Header] = rgba(240, 170, 40, 255);
    s.Colors[ImGuiCol_HeaderHovered] = rgba(70, 70, 78, 255);
    s.Colors[ImGuiCol_HeaderActive] = rgba(255, 196, 80, 255);
}

// Cell of the current layout row, or the rest of the line.
void cell(float* w, float* h) {
    if (!ui_layout_cell(w, h)) {
        *w = ImGui::GetContentRegionAvail().x;
        *h = ImGui::GetFrameHeight();
    }
}

// Buttons and selectables show their text as given: the GUI's own widgets would hide
// everything after a "##" and take it for an id, and texts here come from other players.
// The id is the whole text within the caller's id scope.
void literal_text(const char* text, float align_x) {
    // Has to run right after the widget is submitted: the log and the rectangle below both read
    // the GUI's last item.
    text_log_add(text);
    ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    const ImGuiStyle& st = ImGui::GetStyle();
    const char* end = text + strlen(text);
    ImVec2 size = ImGui::CalcTextSize(text, end, false);
    // In a field 100 wide with padding 4 the room is 92, and a text 40 wide at align_x 0.5 starts
    // 4 + 26 = 30 from the left edge. A text wider than the room starts at the padding.
    float room = mx.x - mn.x - 2.0f * st.FramePadding.x;
    float x = mn.x + st.FramePadding.x + (room > size.x ? (room - size.x) * align_x : 0.0f);
    float y = mn.y + (mx.y - mn.y - size.y) / 2.0f;
    ImVec4 clip(mn.x + st.FramePadding.x, mn.y, mx.x - st.FramePadding.x, mx.y);
    if (size.x > room) {
        // Too wide for its field: cut with an ellipsis rather than in mid-letter.
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(x, y), ImVec2(clip.z, y + size.y), clip.z, clip.z,
                                  text, end, &size);
        return;
    }
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(x, y),
                                        ImGui::GetColorU32(ImGuiCol_Text), text, end, 0.0f, &clip);
}

bool literal_button(const char* text, float w, float h, float align_x) {
    if (!text) text = "";
    // The visible text becomes an id scope around a fixed hidden label. Two buttons with the same
    // text in one scope would share an id, so the caller has to push an id of its own around each.
    ImGui::PushID(text);
    bool clicked = ImGui::Button("##button", ImVec2(w, h));
    ImGui::PopID();
    literal_text(text, align_x);
    return clicked;
}

}  // namespace

// Pixels per window unit: a window 640 wide with a drawable of 1280 gives 2. An unknown width or a
// smaller drawable gives 1, which also keeps zero away from the division in ui_font_bake.
float ui_scale_for(int window_w, int drawable_w) {
    if (window_w <= 0) return 1.0f;
    float s = (float)drawable_w / (float)window_w;
    return s < 1.0f ? 1.0f : s;
}

// Turns a clip rectangle in window units from the top left into drawable pixels from the bottom
// left, as glScissor wants. With a 640x480 window and a 1280x960 drawable, 10, 20, 100, 50 becomes
// x 20, y (480 - 70) * 2 = 820, w 200, h 100.
UiRectI ui_scissor_for(float cx, float cy, float cw, float ch, int w, int h, int dw, int dh) {
    float sx = w > 0 ? (float)dw / (float)w : 1.0f;
    float sy = h > 0 ? (float)dh / (float)h : 1.0f;
    UiRectI r;
    r.x = (int)(cx * sx);
    r.y = (int)((float)(h - (int)(cy + ch)) * sy);
    r.w = (int)(cw * sx);
    r.h = (int)(ch * sy);
    return r;
}

static float g_osd_height = 28.0f;

void ui_osd_set_height(float height) { g_osd_height = height > 0.0f ? height : 28.0f; }

// At most 440 wide, with 4 units left at each side of a narrow window: 640 gives 440 at x 100, 300
// gives 292 at x 4. The top stays 36 above the bottom edge, so a taller box grows downwards.
UiRectF ui_osd_rect(float window_w, float window_h) {
    UiRectF r;
    r.w = window_w - 8.0f < 440.0f ? window_w - 8.0f : 440.0f;
    r.h = g_osd_height;
    r.x = (window_w - r.w) / 2.0f;
    r.y = window_h - 36.0f;
    return r;
}

ImGuiContext* ui_nk_setup(SDL_Window* window) {
    g_ui = UiBackend{};
    g_ui.window = window;
    g_ui.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(g_ui.context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no layout file next to the game
    io.LogFilename = nullptr;
    io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    io.SetClipboardTextFn = imgui_set_clipboard;
    io.GetClipboardTextFn = imgui_get_clipboard;
    io.ClipboardUserData = nullptr;
    const int keys[][2] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},         {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},   {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
        {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},          {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},    {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Space, SDL_SCANCODE_SPACE},      {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},    {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
        {ImGuiKey_A, SDL_SCANCODE_A},              {ImGuiKey_C, SDL_SCANCODE_C},
        {ImGuiKey_V, SDL_SCANCODE_V},              {ImGuiKey_X, SDL_SCANCODE_X},
        {ImGuiKey_Y, SDL_SCANCODE_Y},              {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    // The GUI looks a key up as KeysDown[KeyMap[key]]. The map holds SDL scancodes because
    // feed_key stores the key states under them.
    for (const auto& k : keys) io.KeyMap[k[0]] = k[1];
    g_ui.last_ms = SDL_GetTicks64();
    return g_ui.context;
}

void ui_font_bake(float scale) {
    if (!g_ui.context) return;
    ImGuiIO& io = ImGui::GetIO();
    // Clearing frees the old fonts, so pointers got earlier from ui_font_sized are dead after
    // this. The GL texture still holds the old atlas until ui_font_upload runs.
    io.Fonts->Clear();
    ImFontConfig cfg;
    // At scale 2 the glyphs are baked at 30 pixels and FontGlobalScale becomes 0.5, so the text
    // still takes 15 window units but has the drawable's full detail.
    cfg.SizePixels = 15.0f * scale;
    ImFont* font = io.Fonts->AddFontDefault(&cfg);
    for (int i = 0; i < g_extra_count; i++) {
        ImFontConfig extra;
        extra.SizePixels = g_extra_sizes[i] * scale;
        g_extra_fonts[i] = io.Fonts->AddFontDefault(&extra);
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Called for building the atlas; the pixels are not used here. NewFrame needs a built atlas
    // even in a headless run, which uploads nothing.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // Glyphs at the drawable's resolution, layout in window units.
    io.FontGlobalScale = 1.0f / scale;
    io.FontDefault = font;
}

// Only notes the sizes; the fonts are made by the next ui_font_bake, so call this first. A null
// list leaves no extra sizes, and those past the fourth are ignored.
void ui_font_extra_sizes(const float* sizes, int count) {
    g_extra_count = 0;
    for (int i = 0; sizes && i < count && i < kExtraFonts; i++) g_extra_sizes[g_extra_count++] = sizes[i];
}

// Picks the largest size not above px, or the smallest when all are above: with 18, 24 and 32, px
// 26 gives 24 and px 12 gives 18. Null means there is no context or no extra size.
ImFont* ui_font_sized(float px) {
    if (!g_ui.context || g_extra_count == 0) return nullptr;
    int best = -1, smallest = 0;
    for (int i = 0; i < g_extra_count; i++) {
        if (g_extra_sizes[i] < g_extra_sizes[smallest]) smallest = i;
        if (g_extra_sizes[i] <= px && (best < 0 || g_extra_sizes[i] > g_extra_sizes[best])) best = i;
    }
    return g_extra_fonts[best >= 0 ? best : smallest];
}

void ui_font_upload() {
    if (!g_ui.context || !gl_funcs.glGenTextures) return;
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    const GlFunctions& g = gl_funcs;
    // A repeated upload, as after a new bake, replaces the texture, so the old one is freed first.
    if (g_ui.font_texture) g.glDeleteTextures(1, &g_ui.font_texture);
    g.glGenTextures(1, &g_ui.font_texture);
    g.glBindTexture(kGlTexture2d, g_ui.font_texture);
    g.glTexParameteri(kGlTexture2d, kGlMinFilter, kGlLinear);
    g.glTexParameteri(kGlTexture2d, kGlMagFilter, kGlLinear);
    g.glPixelStorei(0x0CF5 /*UNPACK_ALIGNMENT*/, 4);
    g.glTexImage2D(kGlTexture2d, 0, kGlRgba, w, h, 0, kGlRgba, kGlUnsignedByte, pixels);
    g.glBindTexture(kGlTexture2d, 0);
    // ImGui passes this id along in the draw commands that use the font, and ui_render binds it
    // from there.
    io.Fonts->SetTexID((ImTextureID)(intptr_t)g_ui.font_texture);
}

// The order matters: the context must exist before fonts or style are touched, the bake needs the
// scale, and the upload reads the baked atlas.
bool ui_init(SDL_Window* window) {
    ui_nk_setup(window);
    int w, h, dw, dh;
    window_sizes(&w, &h, &dw, &dh);
    g_scale = ui_scale_for(w, dw);
    ui_font_bake(g_scale);
    ui_font_upload();
    set_style_colours();
    ImGui::GetStyle().AntiAliasedLines = ImGui::GetStyle().AntiAliasedFill = true;
    return true;
}

// Runs the GUI at 640 by 480 units with no window and no texture upload. A scale below 1 shrinks
// the reported drawable, while the font scale stays at 1.
bool ui_init_headless(float scale) {
    ui_nk_setup(nullptr);
    g_ui.headless_w = 640;
    g_ui.headless_h = 480;
    g_ui.headless_scale = scale;
    g_scale = ui_scale_for(640, (int)(640 * scale));
    ui_font_bake(g_scale);
    set_style_colours();
    return true;
}

void ui_shutdown() {
    if (!g_ui.context) return;
    // A frame may still be open between ui_frame_begin and ui_render; it is ended before its
    // context is destroyed.
    if (g_ui.frame_open) ImGui::EndFrame();
    ImGui::GetIO().Fonts->Clear();
    ImGui::DestroyContext(g_ui.context);
    // The texture id lives in g_ui, so the texture has to go before the reset below forgets it.
    if (g_ui.font_texture && gl_funcs.glDeleteTextures) gl_funcs.glDeleteTextures(1, &g_ui.font_texture);
    g_ui = UiBackend{};
    ui_layout_reset();
}

ImGuiContext* ui_context() { return g_ui.context; }
float ui_display_scale() { return g_scale; }
void ui_window_sizes(int* w, int* h, int* dw, int* dh) {
    window_sizes(w, h, dw, dh);
    // Before any setup the sizes read 640 by 480 instead of the zeros window_sizes would give.
    if (!g_ui.window && !g_ui.context) *w = *dw = 640, *h = *dh = 480;
}

// Call it before feeding a frame's events. If no frame has run since the last call nothing is
// released, so a short click survives several input passes until a NewFrame has seen it.
void ui_input_begin() {
    if (!g_ui.context || !g_ui.frame_seen) return;
    ImGuiIO& io = ImGui::GetIO();
    apply_releases(io.KeysDown, g_ui.key_pressed, g_ui.key_release, kKeySlots);
    apply_releases(io.MouseDown, g_ui.mouse_pressed, g_ui.mouse_release, kMouseSlots);
    g_ui.frame_seen = false;
}

void ui_input_end() {}

// Returns 1 when the event is of a kind the GUI takes in, whether or not a widget made use of it.
int ui_handle_event(const SDL_Event* e) {
    if (!g_ui.context || !e) return 0;
    ImGuiIO& io = ImGui::GetIO();
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return feed_key_event(e->key);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // The position goes in with the button, so a click lands where it happened even without a
        // motion event before it.
        io.MousePos = ImVec2((float)e->button.x, (float)e->button.y);
        feed_mouse(mouse_slot(e->button.button), e->type == SDL_MOUSEBUTTONDOWN);
        return 1;
    case SDL_MOUSEMOTION:
        io.MousePos = ImVec2((float)e->motion.x, (float)e->motion.y);
        return 1;
    case SDL_TEXTINPUT: {
        // One byte longer than SDL's array, so the text is terminated even if that array is full.
        char text[sizeof e->text.text + 1];
        memcpy(text, e->text.text, sizeof e->text.text);
        text[sizeof e->text.text] = '\0';
        io.AddInputCharactersUTF8(text);
        return 1;
    }
    case SDL_MOUSEWHEEL:
        // Added up rather than assigned, since several wheel events can arrive before one frame;
        // ImGui clears the sums once a frame has used them.
        io.MouseWheelH += e->wheel.preciseX;
        io.MouseWheel += e->wheel.preciseY;
        return 1;
    default:
        return 0;
    }
}

bool ui_frame_begin() {
    if (!g_ui.context) return false;
    // Lets several callers ask for a frame: only the first call opens it, and the later ones join
    // it until ui_render closes it.
    if (g_ui.frame_open) return true;
    ImGuiIO& io = ImGui::GetIO();
    // Without a window the clock is not read: each frame steps 16 ms, so the timing of a headless
    // run does not depend on the machine's speed.
    uint64_t now = g_ui.window ? SDL_GetTicks64() : g_ui.last_ms + 16;
    float dt = (float)(now - g_ui.last_ms) / 1000.0f;
    io.DeltaTime = dt > 0.001f ? dt : 0.001f;  // the GUI refuses a zero step
    g_ui.last_ms = now;
    int w, h, dw, dh;
    window_sizes(&w, &h, &dw, &dh);
    io.DisplaySize = ImVec2((float)(w > 0 ? w : 1), (float)(h > 0 ? h : 1));
    io.DisplayFramebufferScale = ImVec2(w > 0 ? (float)dw / w : 1.0f, h > 0 ? (float)dh / h : 1.0f);
    ImGui::NewFrame();
    g_ui.frame_open = true;
    g_ui.frame_seen = true;
    ui_layout_reset();
    return true;
}

void ui_render(bool anti_aliasing) {
    if (!g_ui.context) return;
    // ImGui::Render needs an open frame; when nobody drew anything this opens an empty one.
    ui_frame_begin();
    ImGuiStyle& style = ImGui::GetStyle();
    style.AntiAliasedLines = style.AntiAliasedFill = anti_aliasing;
    ImGui::Render();
    g_ui.frame_open = false;
    ui_layout_reset();
    ImDrawData* dd = ImGui::GetDrawData();
    const GlFunctions& g = gl_funcs;
    // The ImGui frame is already closed at this point, so a run without GL functions does its
    // whole GUI work and merely draws nothing.
    if (!dd || !g.glDrawElements || !g.glPushAttrib) return;
    int w, h, dw, dh;
    window_sizes(&w, &h, &dw, &dh);
    if (w <= 0 || h <= 0) return;

    // The texture bit too: the font needs the modulate environment whatever the picture left.
    g.glPushAttrib(kGlEnableBit | kGlColorBufferBit | kGlTransformBit | kGlTextureBit);
    int program = 0;
    // The attribute stack does not cover the current program, so it is read here and set again at
    // the end. Program 0 selects the fixed pipeline that the matrices and client arrays below rely
    // on.
    if (g.glUseProgram && g.glGetIntegerv) g.glGetIntegerv(kGlCurrentProgram, &program);
    if (g.glUseProgram) g.glUseProgram(0);
    g.glDisable(kGlAlphaTest);
    g.glTexEnvi(kGlTextureEnv, kGlTextureEnvMode, kGlModulate);
    g.glDisable(kGlCullFace);
    g.glDisable(kGlDepthTest);
    g.glEnable(kGlScissorTest);
    g.glEnable(kGlBlend);
    g.glEnable(kGlTexture2d);
    g.glBlendFunc(kGlSrcAlpha, kGlOneMinusSrcAlpha);
    g.glViewport(0, 0, dw, dh);
    g.glMatrixMode(kGlProjection);
    g.glPushMatrix();
    g.glLoadIdentity();
    // Coordinates are window units with y pointing down, as ImGui emits them. The viewport above
    // is in pixels, so GL does the scaling to the drawable.
    g.glOrtho(0.0, (double)w, (double)h, 0.0, -1.0, 1.0);
    g.glMatrixMode(kGlModelview);
    g.glPushMatrix();
    g.glLoadIdentity();
    g.glEnableClientState(kGlVertexArray);
    g.glEnableClientState(kGlTexCoordArray);
    g.glEnableClientState(kGlColorArray);
    for (int n = 0; n < dd->CmdListsCount; n++) {
        const ImDrawList* list = dd->CmdLists[n];
        const char* vtx = (const char*)list->VtxBuffer.Data;
        g.glVertexPointer(2, kGlFloat, (int)sizeof(UiVertex), vtx + offsetof(UiVertex, position));
        g.glTexCoordPointer(2, kGlFloat, (int)sizeof(UiVertex), vtx + offsetof(UiVertex, uv));
        g.glColorPointer(4, kGlUnsignedByte, (int)sizeof(UiVertex), vtx + offsetof(UiVertex, colour));
        for (int c = 0; c < list->CmdBuffer.Size; c++) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback || cmd.ElemCount == 0) continue;
            float cx = cmd.ClipRect.x - dd->DisplayPos.x, cy = cmd.ClipRect.y - dd->DisplayPos.y;
            float cw = cmd.ClipRect.z - cmd.ClipRect.x, ch = cmd.ClipRect.w - cmd.ClipRect.y;
            // An empty clip rectangle shows nothing, and glScissor rejects negative sizes.
            if (cw <= 0.0f || ch <= 0.0f) continue;
            UiRectI s = ui_scissor_for(cx, cy, cw, ch, w, h, dw, dh);
            g.glBindTexture(kGlTexture2d, (unsigned)(intptr_t)cmd.GetTexID());
            g.glScissor(s.x, s.y, s.w, s.h);
            // IdxOffset picks this command's part of the list's index buffer. VtxOffset is not
            // added: setup does not announce support for it, so ImGui leaves it at 0.
            g.glDrawElements(kGlTriangles, (int)cmd.ElemCount, kGlUnsignedShort, list->IdxBuffer.Data + cmd.IdxOffset);
        }
    }
    // glPushAttrib does not save the client array switches, so they are turned off by hand; left
    // on, a later array draw would still read through the pointers into ImGui's buffers.
    g.glDisableClientState(kGlVertexArray);
    g.glDisableClientState(kGlTexCoordArray);
    g.glDisableClientState(kGlColorArray);
    g.glDisable(kGlCullFace);
    g.glDisable(kGlDepthTest);
    g.glDisable(kGlScissorTest);
    g.glDisable(kGlBlend);
    g.glDisable(kGlTexture2d);
    g.glBindTexture(kGlTexture2d, 0);
    // One pop for each matrix stack pushed above, before glPopAttrib brings back the matrix mode
    // and the enables.
    g.glMatrixMode(kGlModelview);
    g.glPopMatrix();
    g.glMatrixMode(kGlProjection);
    g.glPopMatrix();
    g.glPopAttrib();
    if (g.glUseProgram && program) g.glUseProgram((unsigned)program);
}

void ui_labelf(int align, const char* format, ...) {
    if (!g_ui.context || !g_ui.frame_open) return;
    // Longer results are cut to 159 bytes by vsnprintf.
    char text[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    float w, h;
    cell(&w, &h);
    ImVec2 size = ImGui::CalcTextSize(text);
    ImVec2 p = ImGui::GetCursorPos();
    float dx = 0.0f;
    // In a cell 100 wide a text of 60 moves right by 20 when centred and by 40 when right-aligned.
    // A text wider than the cell would get a negative offset, which is set to 0 so that its start
    // stays visible.
    if (align == UI_ALIGN_CENTRED) dx = (w - size.x) / 2.0f;
    if (align == UI_ALIGN_RIGHT) dx = w - size.x;
    if (dx < 0.0f) dx = 0.0f;
    float dy = (h - size.y) / 2.0f;
    ImGui::SetCursorPos(ImVec2(p.x + dx, p.y + (dy > 0.0f ? dy : 0.0f)));
    if (size.x > w && w > 0.0f) {
        // Wider than its cell: ends in an ellipsis at the cell's edge.
        ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, ImVec2(at.x + w, at.y + size.y), at.x + w, at.x + w,
                                  text, nullptr, &size);
        // The ellipsis call only draws. The dummy advances the layout and becomes the last item,
        // whose rectangle text_log_add reads.
        ImGui::Dummy(ImVec2(w, size.y));
    } else {
        ImGui::TextUnformatted(text);
    }
    text_log_add(text);
}

// Switching the log on or off also empties it, so texts from an earlier use are not found again.
void ui_text_log_enable(bool on) {
    g_text_log.on = on;
    ui_text_log_clear();
}

const char* ui_text_log() { return g_text_log.text; }

void ui_text_log_clear() {
    g_text_log.used = 0;
    g_text_log.items = 0;
    g_text_log.text[0] = '\0';
}

bool ui_text_log_find(const char* text, int nth, UiRectF* rect) {
    size_t n = text ? strlen(text) : 0;
    for (int i = 0; i < g_text_log.items; i++) {
        const TextLogItem& it = g_text_log.item[i];
        // nth counts down only on a matching text, because the tests before it short-circuit: nth
        // 1 skips the first match (1 > 0) and returns the second (0 > 0 fails).
        if (it.length != n || memcmp(g_text_log.text + it.offset, text, n) != 0 || nth-- > 0) continue;
        if (rect) *rect = {it.x, it.y, it.w, it.h};
        return true;
    }
    return false;
}

bool ui_button_highlight(const char* text, bool highlighted) {
    if (!g_ui.context || !g_ui.frame_open) return false;
    float w, h;
    cell(&w, &h);
    ImGui::PushStyleColor(ImGuiCol_Button, rgba(22, 22, 26, 255));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgba(30, 30, 36, 255));
    ImGui::PushStyleColor(ImGuiCol_Border, highlighted ? rgba(110, 165, 255, 255) : rgba(105, 105, 115, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, rgba(235, 235, 235, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, highlighted ? 2.0f : 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 2.0f);
    bool clicked = literal_button(text, w, h, 0.0f);
    // The counts must equal the pushes above, two style variables and four colours; a push added
    // there needs its count raised here.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    return clicked;
}

bool ui_button(const char* text) {
    if (!g_ui.context || !g_ui.frame_open) return false;
    float w, h;
    cell(&w, &h);
    return literal_button(text, w, h, 0.5f);
}

bool ui_button_coloured(const char* text, const UiButtonColours* c) {
    if (!g_ui.context || !g_ui.frame_open) return false;
    if (!c) return ui_button(text);
    ImGui::PushStyleColor(ImGuiCol_Button, rgba(c->normal));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgba(c->hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgba(c->hover));
    ImGui::PushStyleColor(ImGuiCol_Text, rgba(c->text));
    bool clicked = ui_button(text);
    ImGui::PopStyleColor(4);
    return clicked;
}

void ui_label_coloured(const UiColour* colour, int align, const char* text) {
    if (!g_ui.context || !g_ui.frame_open) return;
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, rgba(*colour));
    // The fixed "%s" keeps a percent sign in the text from being read as a format.
    ui_labelf(align, "%s", text ? text : "");
    if (colour) ImGui::PopStyleColor();
}

bool ui_selectable(const char* text, bool selected, int align, float width, float height) {
    if (!g_ui.context || !g_ui.frame_open) return false;
    // Only a side given as zero or less is filled in from the layout cell; a positive width or
    // height is kept.
    if (width <= 0.0f || height <= 0.0f) {
        float w, h;
        cell(&w, &h);
        if (width <= 0.0f) width = w;
        if (height <= 0.0f) height = h;
    }
    int colours = 0;
    // A selected row has the amber Header background, so its text turns black and hovering keeps
    // it amber. colours records how many pushes to undo, none for an unselected row.
    if (selected) {
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, rgba(255, 196, 80, 255));
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, rgba(255, 196, 80, 255));
        ImGui::PushStyleColor(ImGuiCol_Text, rgba(0, 0, 0, 255));
        colours = 3;
    }
    float ax = align == UI_ALIGN_CENTRED ? 0.5f : align == UI_ALIGN_RIGHT ? 1.0f : 0.0f;
    ImGui::PushID(text ? text : "");
    bool clicked = ImGui::Selectable("##selectable", selected, 0, ImVec2(width, height));
    ImGui::PopID();
    literal_text(text ? text : "", ax);
    ImGui::PopStyleColor(colours);
    return clicked;
}

// frames counts calls of ui_osd_draw, not time: with 3 the message is drawn three times and the
// fourth call returns false. A new message replaces the current one, and its text is cut to 95
// bytes.
void ui_osd_message(const char* text, int frames) {
    snprintf(g_osd_text, sizeof g_osd_text, "%s", text ? text : "");
    g_osd_frames = frames;
}

const char* ui_osd_text() { return g_osd_text; }
int ui_osd_frames() { return g_osd_frames; }

bool ui_osd_draw(float window_w, float window_h) {
    if (g_osd_frames <= 0 || !g_osd_text[0]) return false;
    g_osd_frames--;
    if (!ui_frame_begin()) return false;
    UiRectF r = ui_osd_rect(window_w, window_h);
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4.0f, 5.0f));
    // When Begin returns false only the contents are skipped; ImGui requires the End call either
    // way.
    if (ImGui::Begin("hint", nullptr, flags)) {
        ui_row_dynamic(18.0f, 1);
        ui_labelf(UI_ALIGN_CENTRED, "%s", g_osd_text);
        ui_layout_end();
    }
    ImGui::End();
    ImGui::PopStyleVar();
    return true;
}

// text need not end in a NUL, so exactly length bytes are copied and one is added for SDL. An
// empty text leaves the clipboard as it was.
void ui_clipboard_copy_cb(void*, const char* text, int length) {
    if (!text || length <= 0) return;
    char* copy = new (std::nothrow) char[(size_t)length + 1];
    if (!copy) return;
    memcpy(copy, text, (size_t)length);
    copy[length] = '\0';
    SDL_SetClipboardText(copy);
    delete[] copy;
}

const char* ui_clipboard_paste_cb(void*) {
    g_clip[0] = '\0';
    if (!SDL_HasClipboardText()) return g_clip;
    char* t = SDL_GetClipboardText();
    if (t) {
        // Clipboard text longer than 1023 bytes is cut. SDL allocated t, so it goes back through
        // SDL_free.
        snprintf(g_clip, sizeof g_clip, "%s", t);
        SDL_free(t);
    }
    return g_clip;
}
