// The older family's part in the shared host: GL attributes, the hidden context, the
// picture drawn into the current GL target, the GL-picture flag and the audio flag.
#pragma once

struct HostxConfig;

// Sets the GL attribute set-up, the picture (ob_picture_present) and the hidden opener.
void ob_host_roles(HostxConfig* config);
// Context 2.1 compatibility, 8 alpha bits, 24 depth bits, double buffering.
void ob_gl_set_attributes();
// Hidden "engine" window of w x h with a current context ("[GL] headless: ...").
bool ob_gl_headless_init(int width, int height);
// The finished picture into the current GL target of w x h.
void ob_picture_present(int width, int height);
// The GL mixer picture: on until LV_PICTURE=sw or the mixer's first failure.
bool ob_gl_picture_available();
void ob_gl_picture_off();
void ob_gl_picture_fallback();
// The tag of the fallback line ("[lkv] no GL picture: ...").
void ob_host_set_tag(const char* tag);
// The host's audio_live hook: whether the audio device is open.
void ob_host_set_audio_enabled(bool on);
bool ob_host_audio_enabled();
// GL gate: the mixer picture at 496 x 480 read back against the software picture, one
// "[GLGATE]" line (and the quads and both pictures into dir when given); false when the
// mixer cannot draw. The summary line after the run, when any gate ran.
bool ob_glgate_frame(long frame, const char* dir);
void ob_glgate_summary();
// The picture presented at w x h and read back into a PPM; and the same without the read.
bool ob_glshot(const char* path, int w, int h);
void ob_gldraw(int w, int h);
// Texture size and filter of the software picture for a target rectangle of w x h:
// scale 1 nearest, 2 linear, else automatic (pre-scaled, nearest only on an exact fit).
struct ObUploadPlan {
    int sx, sy;    // pre-scale factors (1 = direct upload)
    bool nearest;  // filter
};
ObUploadPlan ob_upload_plan(int scale_mode, int width, int height);
