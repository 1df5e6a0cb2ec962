// lkv's ROM files by role, in one table. The program, sprite, data, point and voice names
// are placeholders until they are matched to the user's ROM sets: correct them here and
// nowhere else. The sizes are the board's (boards/older/older_board.h).
#pragma once
#include "boards/older/older_board.h"

inline constexpr ObRomTable kLkvRomTable = ob_rom_table({
    .master = {"lv_mpr_u.bin", "lv_mpr_l.bin"},
    .slave = {"lv_spr_u.bin", "lv_spr_l.bin"},
    .sound = "lv_snd.bin",
    .sprite = {"lv_obj0.bin", "lv_obj1.bin", "lv_obj2.bin", "lv_obj3.bin", "lv_obj4.bin", "lv_obj5.bin",
               "lv_obj6.bin", "lv_obj7.bin"},
    .data = {"lv_dat_u.bin", "lv_dat_l.bin"},
    .xdata = {"lv_edt_u.bin", "lv_edt_l.bin"},
    .point = {"lv_pt0.bin", "lv_pt1.bin", "lv_pt2.bin", "lv_pt3.bin", "lv_pt4.bin", "lv_pt5.bin"},
    .voice = {"lv_voi0.bin", "lv_voi1.bin", "lv_voi2.bin", "lv_voi3.bin"},
    .nvram = "lokvhovr.nv",
    .drava = "drava.bin",
    .drixo = "drixo.bin",
});
inline constexpr const char* kLkvZipNames[3] = {"lokvhovr.zip", "veltodrava.zip", "veltodrixo.zip"};
