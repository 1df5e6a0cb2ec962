// Row layout on top of the GUI's cursor: every cell is placed absolutely from the row's
// origin, so widgets of differing heights still line up in one row.
#include "host/ui_layout.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace {

struct LayoutState {
    bool active;
    float height;
    int count;
    int next;
    float widths[kUiMaxColumns];
    float offsets[kUiMaxColumns];
    ImVec2 origin;  // content-space start of the row being filled
    // Template and dynamic rows: widths come from these columns at each (wrapped) start.
    UiColumn columns[kUiMaxColumns];
    bool from_columns;
};
LayoutState g_layout;
constexpr int kGroupDepth = 4;
LayoutState g_saved[kGroupDepth];
int g_depth;
int g_overflow;  // groups begun beyond the depth (drawn, but their parent row is lost)

float avail_width() {
    ImGuiContext* c = ImGui::GetCurrentContext();
    if (!c) return 0.0f;
    float w = ImGui::GetContentRegionAvail().x + ImGui::GetCursorPosX() - ImGui::GetStyle().WindowPadding.x;
    return w > 0.0f ? w : 0.0f;
}

void compute_offsets() {
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    float x = 0.0f;
    for (int i = 0; i < g_layout.count; i++) {
        g_layout.offsets[i] = x;
        x += g_layout.widths[i] + spacing;
    }
}

void start_row() {
    if (g_layout.active) ui_layout_end();
    g_layout.active = true;
    g_layout.next = 0;
    g_layout.origin = ImGui::GetCursorPos();
    if (g_layout.from_columns) {
        float total = avail_width();
        ui_layout_widths(g_layout.columns, g_layout.count, total, ImGui::GetStyle().ItemSpacing.x, g_layout.widths);
    }
    compute_offsets();
}

}  // namespace

int ui_layout_widths(const UiColumn* columns, int count, float total, float spacing, float* out) {
    if (count > kUiMaxColumns) count = kUiMaxColumns;
    if (count <= 0) return 0;
    float fixed = spacing * (float)(count - 1);
    int dynamic = 0;
    for (int i = 0; i < count; i++) {
        if (columns[i].kind == UI_COL_DYNAMIC)
            dynamic++;
        else
            fixed += columns[i].width;
    }
    float share = dynamic ? (total - fixed) / (float)dynamic : 0.0f;
    if (share < 0.0f) share = 0.0f;
    for (int i = 0; i < count; i++) out[i] = columns[i].kind == UI_COL_DYNAMIC ? share : columns[i].width;
    return count;
}

namespace {

// What every row kind starts with: the row before ends at its own height, and the
// column count is kept within the table. False outside a GUI context.
bool open_row(float height, int* count, bool from_columns) {
    if (!ImGui::GetCurrentContext()) return false;
    ui_layout_end();
    if (*count > kUiMaxColumns) *count = kUiMaxColumns;
    if (*count < 1) *count = 1;
    g_layout.from_columns = from_columns;
    g_layout.height = height;
    g_layout.count = *count;
    return true;
}

}  // namespace

void ui_row_static(float height, const float* widths, int count) {
    if (!open_row(height, &count, false)) return;
    for (int i = 0; i < count; i++) g_layout.widths[i] = widths ? widths[i] : 0.0f;
    start_row();
}

void ui_row_template(float height, const UiColumn* columns, int count) {
    if (!open_row(height, &count, true)) return;
    for (int i = 0; i < count; i++) g_layout.columns[i] = columns[i];
    start_row();
}

void ui_row_dynamic(float height, int count) {
    if (!open_row(height, &count, true)) return;
    for (int i = 0; i < count; i++) g_layout.columns[i] = {UI_COL_DYNAMIC, 0.0f};
    start_row();
}

bool ui_layout_cell(float* width, float* height) {
    if (!ImGui::GetCurrentContext() || !ImGui::GetCurrentContext()->CurrentWindow) return false;
    if (!g_layout.active) ui_row_dynamic(ImGui::GetFrameHeight(), 1);
    if (g_layout.next >= g_layout.count) start_row();  // wrap into a row of the same shape
    int i = g_layout.next++;
    ImGui::SetCursorPos(ImVec2(g_layout.origin.x + g_layout.offsets[i], g_layout.origin.y));
    if (width) *width = g_layout.widths[i];
    if (height) *height = g_layout.height;
    return true;
}

void ui_layout_end() {
    if (!g_layout.active) return;
    g_layout.active = false;
    if (!ImGui::GetCurrentContext() || !ImGui::GetCurrentContext()->CurrentWindow) return;
    ImGui::SetCursorPos(ImVec2(g_layout.origin.x, g_layout.origin.y + g_layout.height + ImGui::GetStyle().ItemSpacing.y));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));  // the row's bottom counts for the window's content size
    ImGui::SetCursorPos(ImVec2(g_layout.origin.x, g_layout.origin.y + g_layout.height + ImGui::GetStyle().ItemSpacing.y));
}

void ui_layout_reset() {
    g_layout.active = false;
    g_depth = 0;
    g_overflow = 0;
}

float ui_layout_row_top() { return g_layout.origin.y; }

void ui_group_begin(const char* name, const char* title, bool border, bool scrollbar) {
    if (!ImGui::GetCurrentContext() || !ImGui::GetCurrentContext()->CurrentWindow) return;
    float w = 0.0f, h = 0.0f;
    ui_layout_cell(&w, &h);
    if (g_depth < kGroupDepth)
        g_saved[g_depth++] = g_layout;
    else
        g_overflow++;
    g_layout.active = false;
    ImGuiWindowFlags flags = scrollbar ? 0 : (ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::BeginChild(name, ImVec2(w, h), border, flags);
    if (title && title[0]) {
        ImGui::TextUnformatted(title);
        ImGui::Separator();
    }
}

void ui_group_end() {
    if (!ImGui::GetCurrentContext() || !ImGui::GetCurrentContext()->CurrentWindow) return;
    ui_layout_end();
    ImGui::EndChild();
    if (g_overflow > 0)
        g_overflow--;
    else if (g_depth > 0)
        g_layout = g_saved[--g_depth];
}
