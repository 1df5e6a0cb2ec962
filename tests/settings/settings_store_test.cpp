// The shared hosts' settings store: loading, ENG_SET, the setters and the rewrite that
// keeps every other line, whole files under kill -9, and the line rules it shares with
// the base file.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/host.h"
#include "host/settings_file.h"
#include "host/settings_store.h"
#include "tests/settings/settings_fixture.h"

namespace {

std::string get(const char* key) {
    const char* v = cfgx_get(key);
    return v ? v : "<none>";
}

// Loads with the output captured and dropped, for tests that do not check the log.
void load(const char* path) {
    captured([&] { cfgx_load(path); });
}

TEST(SettingsStore, FileLinesAndTheRewrite) {
    struct Case {
        const char* before;
        const char* key;
        const char* loaded;  // cfgx_get(key) after the load
        // Null ends the case after the load; the row then only checks that nothing entered the
        // store.
        const char* value;   // then set to this
        const char* after;   // the file afterwards
    } cases[] = {
        // The last line wins; the first takes the new value, later ones go.
        {"volume = 80\nvolume = 80\n# keep\nvolume = 30\n", "volume", "30", "50", "volume = 50\n# keep\n"},
        // An indented comment holding the key is never read or changed.
        {"  # volume = 5\n", "volume", "<none>", "60", "  # volume = 5\nvolume = 60\n"},
        {"volumeX = 3\n", "volume", "<none>", "1", "volumeX = 3\nvolume = 1\n"},
        {"volume\t=\t7  \r\nx = 1", "volume", "7", "8", "volume = 8\nx = 1"},
        // Comments are whole lines only: a '#' later is part of the value.
        {"crosshair_image = a#b.png\n", "crosshair_image", "a#b.png", "c.png", "crosshair_image = c.png\n"},
        {"aspect = 4:3 = x\n", "aspect", "4:3 = x", "16:9", "aspect = 16:9\n"},
        {"= 5\nnovalue\n", "", "<none>", nullptr, nullptr},
        {nullptr, "volume", "<none>", "9", "volume = 9\n"},
        {"", "volume", "<none>", "9", "volume = 9\n"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case means a new scratch folder, so the s.cfg of the case before
        // cannot be read by the row that has no file.
        SettingsTest t;
        const char* what = c.before ? c.before : "(no file)";
        if (c.before) {
            ASSERT_TRUE(t.write("s.cfg", c.before));
        }
        std::string log = captured([] { cfgx_load("s.cfg"); });
        // A missing file, a line without '=' and a line without a key all have to pass without a
        // log line.
        EXPECT_EQ(log, "") << what;
        EXPECT_EQ(get(c.key), c.loaded) << what;
        if (!c.value) {
            EXPECT_EQ(cfgx_store()->count, 0) << what;
            continue;
        }
        EXPECT_TRUE(cfgx_set(c.key, c.value)) << what;
        EXPECT_EQ(get(c.key), c.value) << what;
        EXPECT_EQ(t.read("s.cfg"), c.after) << what;
    }
}

TEST(SettingsStore, NumbersAndDefaults) {
    SettingsTest t;
    ASSERT_TRUE(t.write("s.cfg", "a = 12x\nb = abc\nc =\nd = -4\n"));
    load("s.cfg");
    // The default 7 is for an absent key or an empty value, not for text that fails to parse:
    // "12x" gives its leading 12 and "abc" gives 0.
    EXPECT_EQ(cfgx_get_int("a", 7), 12);
    EXPECT_EQ(cfgx_get_int("b", 7), 0);
    EXPECT_EQ(cfgx_get_int("c", 7), 7);
    EXPECT_EQ(cfgx_get_int("d", 7), -4);
    EXPECT_EQ(cfgx_get_int("missing", 7), 7);
    EXPECT_TRUE(cfgx_set_int("a", -31));
    EXPECT_EQ(t.read("s.cfg"), "a = -31\nb = abc\nc =\nd = -4\n");
}

TEST(SettingsStore, LimitsOfKeysValuesAndEntries) {
    SettingsTest t;
    std::string file;
    // Writes k0 to k160, one line more than the 160 entries the store keeps, so k159 is the last
    // one held and k160 is dropped.
    for (int i = 0; i < 161; i++) {
        const std::string n = std::to_string(i);
        file += 'k' + n + " = " + n + '\n';
    }
    ASSERT_TRUE(t.write("s.cfg", file));
    load("s.cfg");
    EXPECT_EQ(cfgx_store()->count, 160);
    EXPECT_EQ(get("k159"), "159");
    EXPECT_EQ(get("k160"), "<none>");
    // A new key in a full store still goes to the file.
    EXPECT_TRUE(cfgx_set("extra", "1"));
    EXPECT_EQ(get("extra"), "<none>");
    EXPECT_EQ(t.read("s.cfg"), file + "extra = 1\n");

    // The second fixture makes its own folder the current one, so "s.cfg" now names a different
    // file that does not exist yet. The load below therefore starts from an empty store.
    SettingsTest u;
    const std::string v150(150, 'v');
    const std::string k50(50, 'k');
    load("s.cfg");
    EXPECT_TRUE(cfgx_set("long", v150.c_str()));
    // Only the copy in memory is cut, to 111 characters; the file check below expects the whole
    // 150.
    EXPECT_EQ(get("long"), v150.substr(0, 111));
    EXPECT_TRUE(cfgx_set(k50.c_str(), "1"));
    EXPECT_EQ(get(k50.c_str()), "<none>");
    // A key too long for the store must not turn up under its first 47 characters either, where it
    // could answer for some other key.
    EXPECT_EQ(get(k50.substr(0, 47).c_str()), "<none>");
    EXPECT_EQ(u.read("s.cfg"), "long = " + v150 + "\n" + k50 + " = 1\n");
    load("s.cfg");  // read back: the long key is still not kept under a cut name
    EXPECT_EQ(get("long"), v150.substr(0, 111));
    EXPECT_EQ(cfgx_store()->count, 1);

    // A path that does not fit is not cut (that would be another file): memory only.
    const std::string far = std::string(600, 'p');
    std::string log = captured([&] { cfgx_load(far.c_str()); });
    EXPECT_EQ(log, "[HOST] settings path too long (600 characters); settings stay in memory\n");
    // False reports that nothing reached a file, yet the new value still holds in memory.
    EXPECT_FALSE(cfgx_set("volume", "1"));
    EXPECT_EQ(get("volume"), "1");
}

TEST(SettingsStore, OverridesAreLoggedKeptAndNeverWritten) {
    SettingsTest t;
    const std::string file = "volume = 80\n# c\n";
    ASSERT_TRUE(t.write("s.cfg", file));
    // ENG_SET holds one assignment per line under the same line rules as the file: spaces around
    // 60 are trimmed, while "=3", "noequals" and the indented comment are dropped without a log
    // line. The last entry counts without a newline at its end.
    setenv("ENG_SET", "volume=20\nframe_rate = 60 \n=3\nnoequals\n\t#x=1\nwide_hud=1", 1);
    std::string log = captured([] { cfgx_load("s.cfg"); });
    EXPECT_EQ(log,
              "[SET] volume = 20 (command line, this run only)\n"
              "[SET] frame_rate = 60 (command line, this run only)\n"
              "[SET] wide_hud = 1 (command line, this run only)\n");
    EXPECT_EQ(get("volume"), "20");
    EXPECT_EQ(get("frame_rate"), "60");
    EXPECT_EQ(t.read("s.cfg"), file);
    // Without a file too; a change then stays in memory.
    log = captured([] { cfgx_load(nullptr); });
    EXPECT_NE(log.find("[SET] frame_rate = 60"), std::string::npos);
    // A null path also forgets the file loaded before, so the change must not land in s.cfg.
    EXPECT_FALSE(cfgx_set("volume", "5"));
    EXPECT_EQ(get("volume"), "5");
    EXPECT_EQ(t.read("s.cfg"), file);
}

TEST(SettingsStore, BigFilesAndLongCommentsSurvive) {
    SettingsTest t;
    std::string file = "# " + std::string(300, 'c') + "\n";
    // The loop stops after 132 keys, once the text passes 40 KiB. That is below the store's 160
    // entries, so volume and new_key still find room.
    for (int i = 0; file.size() < 40 * 1024; i++) file += "key_" + std::to_string(i) + " = " + std::string(300, 'v') + "\n";
    // The comment ends in what looks like a setting, more than 300 characters in. A reader that
    // took long lines in pieces could mistake the tail for a line of its own.
    file += "  # " + std::string(300, 'd') + " volume = 3\n";
    ASSERT_TRUE(t.write("s.cfg", file + "volume = 1\n"));
    load("s.cfg");
    EXPECT_EQ(get("volume"), "1");
    EXPECT_TRUE(cfgx_set("volume", "2"));
    EXPECT_EQ(t.read("s.cfg"), file + "volume = 2\n");
    EXPECT_TRUE(cfgx_set("new_key", "x"));
    EXPECT_EQ(t.read("s.cfg"), file + "volume = 2\nnew_key = x\n");
}

TEST(SettingsStore, UnwritableFolderReturnsFalse) {
    SettingsTest t;
    ASSERT_TRUE(t.write("plain", "x"));
    // One path lies in a folder that does not exist, the other uses the plain file written above
    // as if it were a folder. Loading either is allowed; only the write fails.
    for (const char* path : {"no/such/folder/s.cfg", "plain/s.cfg"}) {
        load(path);
        bool ok = true;
        captured([&] { ok = cfgx_set("volume", "5"); });
        EXPECT_FALSE(ok) << path;
        EXPECT_EQ(get("volume"), "5") << path;
    }
    if (geteuid() != 0) {  // root writes anywhere
        // Mode 0555 lets the folder be entered and listed but no file be created in it.
        ASSERT_EQ(mkdir(t.path("ro").c_str(), 0555), 0);
        load("ro/s.cfg");
        bool ok = true;
        captured([&] { ok = cfgx_set("volume", "5"); });
        EXPECT_FALSE(ok);
        chmod(t.path("ro").c_str(), 0755);
    }
}

// A file the rewrite left is the old one or the new one, whole.
bool whole(const std::string& text, const std::string& head) {
    if (text.compare(0, head.size(), head) != 0) return false;
    std::string rest = text.substr(head.size());
    // An empty rest already fails the compare, so back() is not reached on an empty string.
    if (rest.compare(0, 9, "volume = ") != 0 || rest.back() != '\n') return false;
    // Starts behind the nine characters of "volume = " and stops before the final newline, so only
    // the number is checked.
    for (size_t i = 9; i + 1 < rest.size(); i++)
        if (rest[i] < '0' || rest[i] > '9') return false;
    // Prefix and newline make ten characters; more than ten means at least one digit, so a line
    // cut to "volume = \n" does not pass.
    return rest.size() > 10;
}

TEST(SettingsStore, KillDuringRewritesLeavesAWholeFile) {
    SettingsTest t;
    std::string head;
    // The head grows to 163 lines, past the store's 160 entries, so the child's volume is a key
    // the store has no room for and its rewrites have to find the line in the file.
    for (int i = 0; head.size() < 8 * 1024; i++) head += "key_" + std::to_string(i) + " = " + std::string(40, 'a' + i % 26) + "\n";
    ASSERT_TRUE(t.write("s.cfg", head + "volume = 0\n"));
    unsigned seed = 12345;
    int kills = 0, changed = 0;
    std::string last = head + "volume = 0\n";
    for (int round = 0; round < 1000; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Keeps the child's output out of the test's. On failure _exit leaves at once without
            // running the test program's exit handlers, and such a normal exit is not counted as a
            // kill below.
            if (!freopen("/dev/null", "w", stdout)) _exit(2);
            cfgx_load("s.cfg");
            // Has no end of its own: the child rewrites the file until the parent's SIGKILL stops
            // it.
            for (int n = 1;; n++) cfgx_set_int("volume", n);
        }
        // A fixed seed repeats the same series of delays in each run. The shift drops the low
        // bits, which vary least in this kind of generator, and the sleep comes out between 100
        // and 2099 microseconds.
        seed = seed * 1103515245u + 12345u;
        usleep(100 + (seed >> 8) % 2000);
        kill(pid, SIGKILL);
        int status = 0;
        // Reaping the child before the read makes sure that it no longer writes while the file is
        // checked.
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) kills++;
        std::string now = t.read("s.cfg");
        ASSERT_TRUE(whole(now, head)) << "round " << round << ": " << now.substr(head.size() < now.size() ? head.size() : 0, 80);
        // Each child counts from 1 again, so a round that happens to end on the same number as the
        // one before is not counted as a change.
        if (now != last) changed++;
        last = now;
    }
    EXPECT_GE(kills, 990);
    EXPECT_GE(changed, 20);  // the kills did land among rewrites
}

// Issue 49's rows: a key behind any white space the reader trims, or after a NUL, is the
// line every rewrite replaces, so the value set is the value read back.
const std::string kLeadRows[] = {
    std::string("\fvolume = 30\n"),
    std::string("\vvolume = 30\n"),
    std::string("\rvolume = 30\n"),
    std::string("\r\f \tvolume\f= 30\r\n"),
    std::string("\0volume = 30\n", 13),
    std::string("x = 1\0\nvolume = 30\n", 19),
    std::string("x = 1\0volume = 40\nvolume = 30\n", 30),
    std::string("volume = 30\n\fvolume = 40\n"),
};

// Checks two ways of writing, cfg_set_key and then cfg_rewrite_key, each followed by a fresh read
// into host_settings. If the writer matched another line than the reader does, the old number
// would win on reading.
TEST(SettingsLine, BaseRewriteReadsBackForEveryRow) {
    for (const auto& row : kLeadRows) {
        SettingsTest t;
        ASSERT_TRUE(t.write("s.cfg", row + "a = 1\n"));
        ASSERT_TRUE(cfg_set_key("s.cfg", "volume", "57"));
        captured([] { cfg_load_controls("s.cfg"); });
        // PrintToString shows control characters and NUL bytes as escapes, which plain output of
        // the row would not.
        EXPECT_EQ(host_settings.volume, 57) << testing::PrintToString(row);
        ASSERT_TRUE(cfg_rewrite_key("s.cfg", "volume", "58", CFG_REPLACE_FIRST_DROP));
        captured([] { cfg_load_controls("s.cfg"); });
        EXPECT_EQ(host_settings.volume, 58) << testing::PrintToString(row);
    }
}

TEST(SettingsLine, StoreRewriteReadsBackForEveryRow) {
    for (const auto& row : kLeadRows) {
        SettingsTest t;
        ASSERT_TRUE(t.write("s.cfg", row + "a = 1\n"));
        load("s.cfg");
        ASSERT_TRUE(cfgx_set("volume", "57"));
        // Loads again so that the value compared comes from the file and not from the copy
        // cfgx_set left in memory.
        load("s.cfg");
        EXPECT_EQ(get("volume"), "57") << testing::PrintToString(row);
    }
}

TEST(SettingsLine, SplitterRulesAndRefusedKeys) {
    struct Case {
        const char* line;
        CfgCommentRule rule;
        const char* key;  // null: no setting
        const char* value;
    } cases[] = {
        {" a = b ", CFG_COMMENT_FROM_HASH, "a", "b"},
        {"a = b # c", CFG_COMMENT_FROM_HASH, "a", "b"},
        {"a = b # c", CFG_COMMENT_WHOLE_LINE, "a", "b # c"},
        {"a # = b", CFG_COMMENT_FROM_HASH, nullptr, nullptr},
        {"\f#a = b", CFG_COMMENT_WHOLE_LINE, nullptr, nullptr},
        {"\v a\f=\r", CFG_COMMENT_WHOLE_LINE, "a", ""},
        {" = b", CFG_COMMENT_WHOLE_LINE, nullptr, nullptr},
        {"ab", CFG_COMMENT_WHOLE_LINE, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        std::string buf = c.line;
        CfgLine l;
        bool ok = cfg_split_line(buf.data(), buf.size(), c.rule, &l);
        EXPECT_EQ(ok, c.key != nullptr) << c.line;
        // EXPECT_EQ does not stop the test, so the key is checked again to keep a null out of the
        // string comparisons after a mismatch.
        if (ok && c.key) {
            EXPECT_STREQ(l.key, c.key) << c.line;
            EXPECT_STREQ(l.value, c.value) << c.line;
        }
    }
    SettingsTest t;
    // None of these would read back as the key that was written: "a=b" splits at its first '='
    // into the key "a", "#a" becomes a comment, and the white space around the last two is
    // trimmed.
    for (const char* key : {"", "a=b", "#a", " a", "a\t"}) {
        bool ok = true;
        std::string log = captured([&] { ok = cfg_set_key("s.cfg", key, "1"); });
        EXPECT_FALSE(ok) << key;
        EXPECT_NE(log.find("cannot be a settings key"), std::string::npos) << key;
    }
    // The refusal has to come before the file is created.
    EXPECT_EQ(t.read("s.cfg"), "<missing>");
}

}  // namespace
