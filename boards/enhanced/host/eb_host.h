// The enhanced family's part in the shared host: its three roles in the host record.
#pragma once

struct HostxConfig;

// Sets the GL attribute set-up, the picture composer and the hidden-context opener.
void eb_host_roles(HostxConfig* config);
// Hidden "engine" window of w x h with a GL context; its "[GL] headless" line names the
// GL version. False after one "[GL]" line.
bool eb_gl_open_headless(int width, int height);
// The enhanced picture at the render target's size.
void eb_video_compose(int width, int height);  // boards/enhanced/eb_compose.h
