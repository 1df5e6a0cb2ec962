/*
 * Checks that message boxes reach a replaceable handler with kind, title and text intact, and that
 * the built-in one prints to standard error when there is no display. The handler takes no context
 * pointer, so the capturing function records the last box in a global. Passing null as the handler
 * brings the built-in one back.
 */
#include "platform/message_box.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

struct Shown {
    int calls = 0;
    MessageBoxKind kind = MSGBOX_INFO;
    std::string title, text;
};
Shown g_shown;

// The pointers are assigned straight to strings, which must not be null, so the caller has to turn
// a missing title or text into "" first.
void capture(MessageBoxKind kind, const char* title, const char* text) {
    g_shown.calls++;
    g_shown.kind = kind;
    g_shown.title = title;
    g_shown.text = text;
}

struct BoxCase {
    MessageBoxKind kind;
    const char* title;
    const char* text;
    const char* expect_title;
    const char* expect_text;
};

TEST(MessageBox, ReplacementReceivesEveryBox) {
    const BoxCase cases[] = {
        {MSGBOX_ERROR, "Zevrin Sprint", "Zevrin Sprint needs its ROMs.\n\n(missing)", "Zevrin Sprint",
         "Zevrin Sprint needs its ROMs.\n\n(missing)"},
        {MSGBOX_WARNING, "t", "100% %s %n", "t", "100% %s %n"},  // text is never a format
        {MSGBOX_INFO, nullptr, "no title", "", "no title"},
        {MSGBOX_ERROR, "no text", nullptr, "no text", ""},
    };
    message_box_set_handler(capture);
    for (const BoxCase& c : cases) {
        int before = g_shown.calls;
        message_box(c.kind, c.title, c.text);
        EXPECT_EQ(g_shown.calls, before + 1);
        EXPECT_EQ(g_shown.kind, c.kind);
        EXPECT_EQ(g_shown.title, c.expect_title);
        EXPECT_EQ(g_shown.text, c.expect_text);
    }
    message_box_set_handler(nullptr);
}

// The real box, with no display to show it on, falls back to standard error.
TEST(MessageBoxDeathTest, DefaultWithoutDisplayWritesToStderr) {
    // In this style the child starts the test program afresh, so its call count begins at zero.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 proves that the removed handler was not called, and the pattern is matched
    // against standard error. The alarm ends the child if a box should wait for a user.
    EXPECT_EXIT(
        {
            alarm(20);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            message_box_set_handler(capture);
            message_box_set_handler(nullptr);
            message_box(MSGBOX_ERROR, "Title here", "the text of the box");
            exit(g_shown.calls == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Title here: the text of the box");
}

}  // namespace
