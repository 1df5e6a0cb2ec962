// The subtitles' setting, page item and overlay.
#include "boards/mips/host/mb_subtitles_overlay.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "boards/mips/host/mb_menu.h"
#include "boards/mips/host/mb_pages.h"
#include "boards/mips/mb_subtitles.h"
#include "host/settings_store.h"
#include "host/uix_menu.h"

namespace {

// The limit covers all captions together; lines past the sixteenth are dropped.
constexpr int kMaxLines = 16;
constexpr size_t kLineBytes = 256;  // 255 characters

struct Overlay {
    bool registered;
    bool on;
    MbPictureRectFn rect;
    // What the last draw showed (tests).
    bool drew;
    MbSubBox box;
    // Sixteen lines of 255 characters, 15 separators and the terminator come to exactly 16 * 256
    // bytes, so the joined text always fits.
    char lines[kMaxLines * kLineBytes];
};
Overlay g_o;

const UixOverlayOps kOps = {mb_subtitles_overlay_draw, nullptr, nullptr};

}  // namespace

void mb_subtitles_register(MbPictureRectFn rect) {
    if (g_o.registered) return;
    // Loading comes before the test for an active table. Without one, registered stays false and a
    // later call tries again; after a success further calls return at once.
    mb_subtitles_load();
    if (!mb_subtitles_active()) return;  // no table named: nothing to register
    g_o.registered = true;
    g_o.rect = rect;
    g_o.on = cfgx_get_int("subtitles", 1) != 0;
    uix_add_page(&kMbSubtitlesPage);
    uix_add_overlay(&kOps);
}

bool mb_subtitles_on() { return g_o.on; }

void mb_subtitles_item_text(char* name, size_t ns, char* value, size_t vs) {
    if (ns) snprintf(name, ns, "%s", "English subtitles");
    if (vs) snprintf(value, vs, "%s", g_o.on ? "On" : "Off");
}

void mb_subtitles_item_toggle() {
    g_o.on = !g_o.on;
    cfgx_set_int("subtitles", g_o.on ? 1 : 0);
}

void mb_subtitles_item_hint(void (*textf)(const char* format, ...)) {
    textf("%d captions translated (%s).", mb_subtitles_count(), mb_subtitles_table_name());
    textf("%s", "An English line over the Japanese captions.");
}

MbSubBox mb_subtitles_box(float rx, float ry, float rw, float rh, float font_h, int lines, float widest, int f_row) {
    MbSubBox b;
    // Each line takes the font height plus 4, the item spacing set in the draw, and 14 covers the
    // 6 of padding at top and bottom with 2 to spare. Two lines of a 20-unit font give 62.
    b.h = (float)lines * (font_h + 4.0f) + 14.0f;
    b.w = widest + 32.0f;
    if (b.w > rw - 8.0f) b.w = rw - 8.0f;
    b.x = rx + (rw - b.w) / 2.0f;
    // The area is divided into 30 rows. With rh 480 a row is 16, so f_row 22 and a box 62 high
    // give 21 * 16 - 62 - 4 = 270 below ry.
    if (f_row >= 0) b.y = (float)(f_row - 1) * (rh / 30.0f) + ry - b.h - 4.0f;  // above that caption
    else b.y = ry + rh - b.h - 6.0f;
    // A tall box is held at the top edge, even if it then reaches over the caption.
    if (b.y < ry + 2.0f) b.y = ry + 2.0f;
    return b;
}

void mb_subtitles_overlay_draw(ImGuiContext*, int, int, bool menu_open) {
    // Cleared before the tests, so every early return leaves the last draw reported as nothing.
    g_o.drew = false;
    if (menu_open || !g_o.on || !mb_subtitles_active() || !g_o.rect) return;
    float rx = 0, ry = 0, rw = 0, rh = 0;
    if (!g_o.rect(&rx, &ry, &rw, &rh)) return;
    MbSubShown shown[kMbSubMaxBlocks];
    const int n = mb_subtitles_shown(shown, kMbSubMaxBlocks);
    if (n <= 0) return;
    // By top row; blocks of one row keep their scan order.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && shown[j].block.top < shown[j - 1].block.top; j--) {
            MbSubShown t = shown[j];
            shown[j] = shown[j - 1];
            shown[j - 1] = t;
        }
    char lines[kMaxLines][kLineBytes];
    int count = 0, f_row = -1;
    for (int i = 0; i < n && count < kMaxLines; i++) {
        const char* text = shown[i].text;
        // A text of just "-" adds no line and has no say in where the box goes.
        if (strcmp(text, "-") == 0) continue;
        if (shown[i].block.bottom > 17 && (f_row < 0 || shown[i].block.top < f_row)) f_row = shown[i].block.top;
        for (const char* p = text; count < kMaxLines;) {
            const char* end = strchr(p, '\n');
            size_t len = end ? (size_t)(end - p) : strlen(p);
            if (len > kLineBytes - 1) {
                // p[len] is the first byte left out. If a three-byte character fills bytes 254 to
                // 256, byte 255 is a continuation byte, so the cut moves back to 254 and drops the
                // whole character.
                len = kLineBytes - 1;
                while (len > 0 && ((unsigned char)p[len] & 0xC0) == 0x80) len--;  // not inside a UTF-8 character
            }
            memcpy(lines[count], p, len);
            lines[count++][len] = '\0';
            if (!end) break;
            p = end + 1;
        }
    }
    if (count == 0) return;

    // Asks for 1.3 rows of the 30: 20.8 at a height of 480. The push must precede the measuring
    // below, since both the font size and the text widths come from the current font.
    ImFont* font = mb_menu_font_for(rh / 30.0f * 1.3f);
    ImGui::PushFont(font);  // null: the default font
    const float font_h = ImGui::GetFontSize();
    float widest = 0;
    for (int i = 0; i < count; i++) {
        float w = ImGui::CalcTextSize(lines[i]).x;
        if (w > widest) widest = w;
    }
    const MbSubBox box = mb_subtitles_box(rx, ry, rw, rh, font_h, count, widest, f_row);
    ImGui::SetNextWindowPos(ImVec2(box.x, box.y));
    ImGui::SetNextWindowSize(ImVec2(box.w, box.h));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 200));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 245, 200, 255));
    // The padding and spacing must agree with the constants in mb_subtitles_box, or the lines
    // would no longer fit the computed height.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 6.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav;
    // The table's texts are shown as they stand: never a format, never a widget id.
    if (ImGui::Begin("subtitles", nullptr, flags))
        for (int i = 0; i < count; i++) ImGui::TextUnformatted(lines[i]);
    // ImGui needs End after every Begin, even one that returned false, and the pops below must
    // match the two style variables and two colours pushed above.
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();

    g_o.drew = true;
    g_o.box = box;
    size_t at = 0;
    for (int i = 0; i < count; i++)
        at += (size_t)snprintf(g_o.lines + at, sizeof g_o.lines - at, "%s%s", i ? "\n" : "", lines[i]);
}

// When nothing was drawn the outputs are left untouched; box and lines may each be null.
int mb_subtitles_overlay_last(MbSubBox* box, char* lines, size_t lines_size) {
    if (!g_o.drew) return 0;
    if (box) *box = g_o.box;
    if (lines && lines_size) snprintf(lines, lines_size, "%s", g_o.lines);
    return 1;
}

// Clears the registered flag and the rectangle function too, so nothing is drawn until
// mb_subtitles_register succeeds again.
void mb_subtitles_overlay_reset_for_test() { g_o = Overlay{}; }
