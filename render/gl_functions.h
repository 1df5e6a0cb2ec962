// The table of OpenGL entry points that every GL caller of every family goes through,
// filled at run time. Types are plain C types so that callers need no GL header.
#pragma once

// X(name, result, parameters). Core group: required with every context, loaded in
// this order (the first three, then the 55 of gl_load_functions).
#define GL_CORE_HEAD_FUNCS(X)                                   \
    X(glAlphaFunc, void, (unsigned func, float ref))            \
    X(glBegin, void, (unsigned mode))                           \
    X(glBindTexture, void, (unsigned target, unsigned texture))

#define GL_CORE_FUNCS(X)                                                                              \
    X(glBlendFunc, void, (unsigned src, unsigned dst))                                                \
    X(glClear, void, (unsigned mask))                                                                 \
    X(glClearColor, void, (float r, float g, float b, float a))                                       \
    X(glClearDepth, void, (double d))                                                                 \
    X(glColor3f, void, (float r, float g, float b))                                                   \
    X(glColor4f, void, (float r, float g, float b, float a))                                          \
    X(glColorMask, void, (unsigned char r, unsigned char g, unsigned char b, unsigned char a))        \
    X(glColorPointer, void, (int size, unsigned type, int stride, const void* ptr))                   \
    X(glCopyTexSubImage2D, void, (unsigned target, int level, int xoff, int yoff, int x, int y,       \
                                  int w, int h))                                                      \
    X(glDeleteTextures, void, (int n, const unsigned* textures))                                      \
    X(glDepthFunc, void, (unsigned func))                                                             \
    X(glDepthMask, void, (unsigned char flag))                                                        \
    X(glDisable, void, (unsigned cap))                                                                \
    X(glDisableClientState, void, (unsigned array))                                                   \
    X(glDrawArrays, void, (unsigned mode, int first, int count))                                      \
    X(glDrawElements, void, (unsigned mode, int count, unsigned type, const void* indices))           \
    X(glEnable, void, (unsigned cap))                                                                 \
    X(glEnableClientState, void, (unsigned array))                                                    \
    X(glEnd, void, ())                                                                                \
    X(glFinish, void, ())                                                                             \
    X(glFrustum, void, (double l, double r, double b, double t, double n, double f))                  \
    X(glGenTextures, void, (int n, unsigned* textures))                                               \
    X(glGetError, unsigned, ())                                                                       \
    X(glGetIntegerv, void, (unsigned pname, int* data))                                               \
    X(glGetString, const unsigned char*, (unsigned name))                                             \
    X(glLineWidth, void, (float w))                                                                   \
    X(glLoadIdentity, void, ())                                                                       \
    X(glMatrixMode, void, (unsigned mode))                                                            \
    X(glOrtho, void, (double l, double r, double b, double t, double n, double f))                    \
    X(glPixelMapfv, void, (unsigned map, int size, const float* values))                              \
    X(glPixelStorei, void, (unsigned pname, int param))                                               \
    X(glPixelTransferi, void, (unsigned pname, int param))                                            \
    X(glPopAttrib, void, ())                                                                          \
    X(glPopMatrix, void, ())                                                                          \
    X(glPushAttrib, void, (unsigned mask))                                                            \
    X(glPushMatrix, void, ())                                                                         \
    X(glReadBuffer, void, (unsigned mode))                                                            \
    X(glReadPixels, void, (int x, int y, int w, int h, unsigned format, unsigned type, void* data))   \
    X(glRotatef, void, (float a, float x, float y, float z))                                          \
    X(glScalef, void, (float x, float y, float z))                                                    \
    X(glScissor, void, (int x, int y, int w, int h))                                                  \
    X(glShadeModel, void, (unsigned mode))                                                            \
    X(glTexCoord2f, void, (float s, float t))                                                         \
    X(glTexCoordPointer, void, (int size, unsigned type, int stride, const void* ptr))                \
    X(glTexEnvf, void, (unsigned target, unsigned pname, float param))                                \
    X(glTexEnvi, void, (unsigned target, unsigned pname, int param))                                  \
    X(glTexEnvfv, void, (unsigned target, unsigned pname, const float* params))                       \
    X(glTexImage2D, void, (unsigned target, int level, int internal_format, int w, int h, int border, \
                           unsigned format, unsigned type, const void* data))                         \
    X(glTexParameteri, void, (unsigned target, unsigned pname, int param))                            \
    X(glTexSubImage2D, void, (unsigned target, int level, int xoff, int yoff, int w, int h,           \
                              unsigned format, unsigned type, const void* data))                      \
    X(glTranslatef, void, (float x, float y, float z))                                                \
    X(glVertex2f, void, (float x, float y))                                                           \
    X(glVertex3f, void, (float x, float y, float z))                                                  \
    X(glVertexPointer, void, (int size, unsigned type, int stride, const void* ptr))                  \
    X(glViewport, void, (int x, int y, int w, int h))

// Framebuffer objects: all ten are needed for render targets; each name is tried, then
// its "EXT" form.
#define GL_FBO_FUNCS(X)                                                                       \
    X(glGenFramebuffers, void, (int n, unsigned* ids))                                        \
    X(glDeleteFramebuffers, void, (int n, const unsigned* ids))                               \
    X(glBindFramebuffer, void, (unsigned target, unsigned id))                                \
    X(glGenRenderbuffers, void, (int n, unsigned* ids))                                       \
    X(glDeleteRenderbuffers, void, (int n, const unsigned* ids))                              \
    X(glBindRenderbuffer, void, (unsigned target, unsigned id))                               \
    X(glRenderbufferStorage, void, (unsigned target, unsigned format, int w, int h))          \
    X(glFramebufferRenderbuffer, void, (unsigned target, unsigned attachment, unsigned rbt,   \
                                        unsigned rb))                                         \
    X(glCheckFramebufferStatus, unsigned, (unsigned target))                                  \
    X(glBlitFramebuffer, void, (int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, \
                                int dy1, unsigned mask, unsigned filter))

// Shader stage of the final colour pass: all thirteen are needed.
#define GL_SHADER_FUNCS(X)                                                                 \
    X(glCreateShader, unsigned, (unsigned type))                                           \
    X(glShaderSource, void, (unsigned shader, int count, const char* const* src,           \
                             const int* lengths))                                          \
    X(glCompileShader, void, (unsigned shader))                                            \
    X(glGetShaderiv, void, (unsigned shader, unsigned pname, int* out))                    \
    X(glGetShaderInfoLog, void, (unsigned shader, int size, int* len, char* log))          \
    X(glCreateProgram, unsigned, ())                                                       \
    X(glAttachShader, void, (unsigned program, unsigned shader))                           \
    X(glLinkProgram, void, (unsigned program))                                             \
    X(glGetProgramiv, void, (unsigned program, unsigned pname, int* out))                  \
    X(glUseProgram, void, (unsigned program))                                              \
    X(glGetUniformLocation, int, (unsigned program, const char* name))                     \
    X(glUniform1i, void, (int location, int value))                                        \
    X(glActiveTexture, void, (unsigned unit))

// GLSL renderers that draw into textures: float uniforms, attributes and vertex buffers,
// texture attachments, separate blending and the program log (GL 2.0; the attachment
// comes with the framebuffer group and is also tried as its "EXT" form).
#define GL_PROGRAM_FUNCS(X)                                                                    \
    X(glUniform1f, void, (int location, float v))                                             \
    X(glUniform3f, void, (int location, float a, float b, float c))                           \
    X(glGetProgramInfoLog, void, (unsigned program, int size, int* len, char* log))           \
    X(glBindAttribLocation, void, (unsigned program, unsigned index, const char* name))       \
    X(glGenBuffers, void, (int n, unsigned* ids))                                             \
    X(glBindBuffer, void, (unsigned target, unsigned id))                                     \
    X(glBufferData, void, (unsigned target, long size, const void* data, unsigned usage))     \
    X(glVertexAttribPointer, void, (unsigned index, int size, unsigned type,                  \
                                    unsigned char normalized, int stride, const void* ptr))   \
    X(glEnableVertexAttribArray, void, (unsigned index))                                      \
    X(glDisableVertexAttribArray, void, (unsigned index))                                     \
    X(glFramebufferTexture2D, void, (unsigned target, unsigned attachment, unsigned textarget, \
                                     unsigned texture, int level))                            \
    X(glBlendFuncSeparate, void, (unsigned src_rgb, unsigned dst_rgb, unsigned src_a,         \
                                  unsigned dst_a))                                            \
    X(glBlendEquationSeparate, void, (unsigned rgb, unsigned alpha))

#define GL_FN_MEMBER(name, ret, params) ret(*name) params;
// One pointer per entry point, null until loaded; shared by every GL caller.
struct GlFunctions {
    GL_CORE_HEAD_FUNCS(GL_FN_MEMBER)
    GL_CORE_FUNCS(GL_FN_MEMBER)
    GL_FBO_FUNCS(GL_FN_MEMBER)
    GL_SHADER_FUNCS(GL_FN_MEMBER)
    GL_PROGRAM_FUNCS(GL_FN_MEMBER)
    // The batcher's own texture-unit switch, optional.
    void (*glActiveTextureBatch)(unsigned unit);
};
#undef GL_FN_MEMBER
extern GlFunctions gl_funcs;

// Where entry points come from. module_proc looks a name up in an already-loaded GL
// library (null module: the system's "libGL.so.1"); sdl_proc asks SDL's GL loader.
// Tests install a recording fake; null restores the real one.
struct GlLookup {
    void* (*module_proc)(void* ctx, const char* module, const char* name);
    void* (*sdl_proc)(void* ctx, const char* name);
    void* ctx;
};
void gl_set_lookup(const GlLookup* lookup);

// The module first, then SDL.
void* gl_get_proc(const char* module, const char* name);
// The 55 core names from "glBlendFunc", in order; the first one not found stops the load
// and is stored in *missing (names before it stay loaded).
bool gl_load_functions(const char* module, const char** missing);
// "glAlphaFunc", "glBegin", "glBindTexture", then gl_load_functions.
bool gl_load_functions_from(const char* module, const char** missing);

// Optional groups, decided from the version and extension strings (a non-null pointer
// proves nothing: some drivers hand out stubs for any name). Looked up through SDL only.
// missing, when given, names the first entry point not found (null when the group is not
// offered at all).
bool gl_load_framebuffer_group(const char* version, const char* extensions, const char** missing = nullptr);
bool gl_load_shader_group(const char* version, const char** missing = nullptr);
// GL_PROGRAM_FUNCS (GL 2.0); the texture attachment only where the framebuffer group is
// offered too.
bool gl_load_program_group(const char* version, const char* extensions, const char** missing = nullptr);
bool gl_load_active_texture(const char* version);

// "major.minor" at the start of a GL_VERSION text (an "OpenGL ES " prefix is skipped).
bool gl_version_at_least(const char* version, int major, int minor);
// Whole-word match in a space-separated extension list.
bool gl_has_extension(const char* extensions, const char* name);
// The current context's GL_VERSION and GL_EXTENSIONS texts ("" when unknown).
const char* gl_version_text();
const char* gl_extensions_text();
