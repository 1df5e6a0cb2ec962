// The settings line format every settings file shares (the base file, the settings store).
#pragma once
#include <cstddef>
#include <cstdint>

// One settings line, the same for the readers, the rewrite and the ENG_SET walker. A line
// is everything up to its line feed, read whole; its text ends at a NUL. White space is
// space, tab, vertical tab, form feed and carriage return. The key is the text before the
// first '=', the value the text after it, both trimmed; a line without '=' or with an
// empty key holds no setting. Comments: the base file ends every line at its first '#';
// the store only skips lines whose first non-blank character is '#'. For a key without
// '#' both rules take the same lines, so one rewrite serves both.
enum CfgCommentRule {
    CFG_COMMENT_FROM_HASH,   // base: a '#' anywhere starts a comment
    CFG_COMMENT_WHOLE_LINE,  // store: only a line starting with '#' is a comment
};
bool cfg_is_space(char c);
struct CfgLine {
    char* key;  // NUL-terminated in place
    char* value;
};
// Splits line[0..len) in place (the key's and value's ends become NULs); false when the
// line holds no setting.
bool cfg_split_line(char* line, size_t len, CfgCommentRule rule, CfgLine* out);

typedef void (*CfgPairFn)(const char* key, const char* value, void* ctx);
// Every setting of the file in order; false (and no call) when it cannot be read.
bool cfg_read_file(const char* path, CfgCommentRule rule, CfgPairFn fn, void* ctx);
// Every ENG_SET entry ("KEY=VALUE", one per line, whole-line comments), each logged as
// "[SET] %s = %s (command line, this run only)" before fn gets it.
void cfg_walk_overrides(CfgPairFn fn, void* ctx);

// The one-key rewrite. Lines that hold the key are those the readers take as the key;
// comments never match. Every other line is copied unchanged; with no match the line is
// appended. Line breaks in key or value are dropped so one setting stays one line; a key
// that could not be read back (empty, with '=', '#' first or white space at an end) is
// refused. The new image is saved atomically: a failed write leaves the old file whole
// and returns false.
enum CfgDuplicateLines {
    CFG_REPLACE_EVERY,       // every line of the key gets the new value
    CFG_REPLACE_FIRST_DROP,  // the first gets it, later ones are left out
};
bool cfg_rewrite_key(const char* path, const char* key, const char* value, CfgDuplicateLines policy);
// The base board's rewrite (every matching line replaced).
bool cfg_set_key(const char* path, const char* key, const char* value);

// Growing byte image for a rewrite: starts at 16384 bytes and grows so a larger file
// keeps every line. data is malloc'd, NUL-terminated after size.
struct CfgImage {
    char* data;
    size_t size, cap;
};
bool cfg_image_put(CfgImage* im, const char* s, size_t n);

// Settings-file number rules: leading blanks, optional sign, digits up to the first
// non-digit; no number reads 0. Saturates at the int32 range.
int32_t cfg_number(const char* text);
