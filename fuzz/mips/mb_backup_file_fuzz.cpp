// The backup RAM file loader on any bytes: the file is written, then loaded as the named
// backup file (no window needed).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boards/mips/mb_backup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/fuzz_mb_backup_" + std::to_string(getpid()) + ".nv";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    setenv("TM_BACKUP", path.c_str(), 1);
    mb_backup_reset_for_test();
    mb_backup_load(0);
    // Only a whole image of the exact size is ever taken.
    if (mb_backup_image_ok(data, size) && size != MB_BACKUP_FILE_BYTES) abort();
    return 0;
}
