// Row layout for the menu windows: static rows (fixed column widths), template rows
// (static and dynamic columns, the dynamic ones sharing what is left) and dynamic rows
// (equal columns across the width). A row that fills up wraps into another of the same
// shape. Works inside the current GUI window; the width arithmetic stands alone.
#pragma once

enum UiColumnKind { UI_COL_STATIC, UI_COL_DYNAMIC };

struct UiColumn {
    int kind;
    float width;  // static columns only
};

constexpr int kUiMaxColumns = 16;

// Column widths across total with spacing between columns; dynamic columns share the
// rest equally and never go below 0. Columns beyond kUiMaxColumns are dropped; the
// column count used is returned.
int ui_layout_widths(const UiColumn* columns, int count, float total, float spacing, float* out);

void ui_row_static(float height, const float* widths, int count);
void ui_row_template(float height, const UiColumn* columns, int count);
void ui_row_dynamic(float height, int count);
// Places the cursor at the next cell and gives its size; false outside a GUI window.
bool ui_layout_cell(float* width, float* height);
// Ends the current row and moves below it.
void ui_layout_end();
// Forgets any row (a new window starts without one).
void ui_layout_reset();

// A group fills the next cell: a child window with rows of its own, an optional title
// line and border, and a scroll bar only when asked. Every begin needs its end, which
// brings back the row the group sits in. Groups nest up to four deep.
void ui_group_begin(const char* name, const char* title, bool border, bool scrollbar);
void ui_group_end();
// Top of the last row started, in window-content coordinates (for scrolling).
float ui_layout_row_top();
