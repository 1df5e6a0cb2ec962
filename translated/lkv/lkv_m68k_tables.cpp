// lkv's translated master and slave 68K programs: empty until the translation is
// supplied, so each CPU traps at its reset address with the runtime's own messages.
#include "core/m68k_runtime.h"

extern const M68kDispatchTable lkv_master_table;
extern const M68kDispatchTable lkv_slave_table;
const M68kDispatchTable lkv_master_table = {nullptr, nullptr, nullptr, 0};
const M68kDispatchTable lkv_slave_table = {nullptr, nullptr, nullptr, 0};
