// Test aid of the headless link: frames waiting to be delivered by link_deliver_next.
#pragma once

void link_headless_set_staged(int frames);
int link_headless_delivered();
