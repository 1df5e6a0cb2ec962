// A menu page's texts for the tests: one row as "name|value", and the help lines.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/uix_menu.h"

inline std::string page_row(const UixPage* p, int row) {
    char name[64], value[96];
    p->label(row, name, sizeof name, value, sizeof value);
    return std::string(name) + "|" + value;
}

inline std::string& page_help_sink() {
    static std::string text;
    return text;
}
inline void page_help_line(const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    page_help_sink() += std::string(buf) + "\n";
}
// The page's custom draw, one line per call.
inline std::string page_help(const UixPage* p) {
    page_help_sink().clear();
    p->draw_custom(page_help_line);
    return page_help_sink();
}
