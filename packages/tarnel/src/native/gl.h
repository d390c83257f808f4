#pragma once

// The process-wide OpenGL entry-point table and its checked wrappers.
//
// The program does not link against OpenGL. Right after a GL context has been made current, the
// window layer calls `load_gl_funcs` once with a loader (a name -> address lookup); every entry
// point below is then looked up by name. Everything that speaks OpenGL calls the wrappers of this
// namespace, one per entry point and named exactly like it (`tarnel::native::gl::glBindTexture`).
// A wrapper reads its slot and calls the function with its arguments unchanged; an empty slot (an
// entry point the library lacks, or a table never loaded) stops the program.

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include <GL/glcorearb.h>

// GLX's header pulls in the legacy <GL/gl.h>, which clashes with the core-profile header above;
// marking it as included lets the window layer include GLX after this file.
#ifndef __gl_h_
#define __gl_h_
#endif

namespace tarnel::native::gl {

// Every entry point of the table: W(name, function type) has a wrapper, L(name, function type) is
// looked up but has no wrapper (nothing in the system calls it).
#define TARNEL_GL_ENTRY_POINTS(W, L) \
  W(glEnable, PFNGLENABLEPROC) \
  W(glDisable, PFNGLDISABLEPROC) \
  W(glGetError, PFNGLGETERRORPROC) \
  W(glGetIntegerv, PFNGLGETINTEGERVPROC) \
  W(glGetFloatv, PFNGLGETFLOATVPROC) \
  W(glIsEnabled, PFNGLISENABLEDPROC) \
  W(glGetString, PFNGLGETSTRINGPROC) \
  W(glGetStringi, PFNGLGETSTRINGIPROC) \
  W(glViewport, PFNGLVIEWPORTPROC) \
  W(glScissor, PFNGLSCISSORPROC) \
  W(glFlush, PFNGLFLUSHPROC) \
  W(glFinish, PFNGLFINISHPROC) \
  W(glPixelStorei, PFNGLPIXELSTOREIPROC) \
  L(glPolygonMode, PFNGLPOLYGONMODEPROC) \
  W(glPolygonOffset, PFNGLPOLYGONOFFSETPROC) \
  W(glCullFace, PFNGLCULLFACEPROC) \
  W(glFrontFace, PFNGLFRONTFACEPROC) \
  W(glColorMask, PFNGLCOLORMASKPROC) \
  W(glDepthFunc, PFNGLDEPTHFUNCPROC) \
  W(glDepthMask, PFNGLDEPTHMASKPROC) \
  W(glBlendFunc, PFNGLBLENDFUNCPROC) \
  W(glBlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC) \
  W(glBlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC) \
  W(glBlendColor, PFNGLBLENDCOLORPROC) \
  W(glStencilFunc, PFNGLSTENCILFUNCPROC) \
  W(glStencilFuncSeparate, PFNGLSTENCILFUNCSEPARATEPROC) \
  W(glStencilOp, PFNGLSTENCILOPPROC) \
  W(glStencilOpSeparate, PFNGLSTENCILOPSEPARATEPROC) \
  W(glStencilMask, PFNGLSTENCILMASKPROC) \
  W(glStencilMaskSeparate, PFNGLSTENCILMASKSEPARATEPROC) \
  W(glClear, PFNGLCLEARPROC) \
  W(glClearColor, PFNGLCLEARCOLORPROC) \
  L(glClearDepth, PFNGLCLEARDEPTHPROC) \
  W(glClearDepthf, PFNGLCLEARDEPTHFPROC) \
  W(glClearStencil, PFNGLCLEARSTENCILPROC) \
  L(glClearBufferfi, PFNGLCLEARBUFFERFIPROC) \
  L(glClearBufferfv, PFNGLCLEARBUFFERFVPROC) \
  L(glClearBufferuiv, PFNGLCLEARBUFFERUIVPROC) \
  W(glGenBuffers, PFNGLGENBUFFERSPROC) \
  W(glDeleteBuffers, PFNGLDELETEBUFFERSPROC) \
  W(glBindBuffer, PFNGLBINDBUFFERPROC) \
  W(glBufferData, PFNGLBUFFERDATAPROC) \
  W(glBufferSubData, PFNGLBUFFERSUBDATAPROC) \
  W(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC) \
  W(glDeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC) \
  W(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC) \
  W(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC) \
  W(glVertexAttribIPointer, PFNGLVERTEXATTRIBIPOINTERPROC) \
  W(glVertexAttribDivisor, PFNGLVERTEXATTRIBDIVISORPROC) \
  W(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC) \
  W(glDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC) \
  W(glDrawArrays, PFNGLDRAWARRAYSPROC) \
  W(glDrawElements, PFNGLDRAWELEMENTSPROC) \
  L(glDrawArraysInstanced, PFNGLDRAWARRAYSINSTANCEDPROC) \
  W(glDrawElementsInstanced, PFNGLDRAWELEMENTSINSTANCEDPROC) \
  W(glDrawBuffers, PFNGLDRAWBUFFERSPROC) \
  W(glReadBuffer, PFNGLREADBUFFERPROC) \
  W(glReadPixels, PFNGLREADPIXELSPROC) \
  W(glGenTextures, PFNGLGENTEXTURESPROC) \
  W(glDeleteTextures, PFNGLDELETETEXTURESPROC) \
  W(glBindTexture, PFNGLBINDTEXTUREPROC) \
  W(glActiveTexture, PFNGLACTIVETEXTUREPROC) \
  W(glTexImage2D, PFNGLTEXIMAGE2DPROC) \
  L(glTexImage3D, PFNGLTEXIMAGE3DPROC) \
  W(glTexSubImage2D, PFNGLTEXSUBIMAGE2DPROC) \
  L(glTexSubImage3D, PFNGLTEXSUBIMAGE3DPROC) \
  L(glCompressedTexImage2D, PFNGLCOMPRESSEDTEXIMAGE2DPROC) \
  L(glCompressedTexImage3D, PFNGLCOMPRESSEDTEXIMAGE3DPROC) \
  W(glCopyTexImage2D, PFNGLCOPYTEXIMAGE2DPROC) \
  W(glTexParameteri, PFNGLTEXPARAMETERIPROC) \
  W(glTexParameterf, PFNGLTEXPARAMETERFPROC) \
  W(glGetTexParameteriv, PFNGLGETTEXPARAMETERIVPROC) \
  W(glGetTexLevelParameteriv, PFNGLGETTEXLEVELPARAMETERIVPROC) \
  L(glTexParameterfv, PFNGLTEXPARAMETERFVPROC) \
  W(glGenerateMipmap, PFNGLGENERATEMIPMAPPROC) \
  W(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC) \
  W(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC) \
  W(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC) \
  W(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC) \
  L(glFramebufferTextureLayer, PFNGLFRAMEBUFFERTEXTURELAYERPROC) \
  W(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC) \
  W(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC) \
  W(glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC) \
  W(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC) \
  W(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC) \
  W(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC) \
  W(glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC) \
  W(glRenderbufferStorageMultisample, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC) \
  W(glCreateShader, PFNGLCREATESHADERPROC) \
  W(glDeleteShader, PFNGLDELETESHADERPROC) \
  W(glShaderSource, PFNGLSHADERSOURCEPROC) \
  W(glCompileShader, PFNGLCOMPILESHADERPROC) \
  W(glGetShaderiv, PFNGLGETSHADERIVPROC) \
  W(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC) \
  W(glCreateProgram, PFNGLCREATEPROGRAMPROC) \
  W(glDeleteProgram, PFNGLDELETEPROGRAMPROC) \
  W(glAttachShader, PFNGLATTACHSHADERPROC) \
  W(glDetachShader, PFNGLDETACHSHADERPROC) \
  W(glLinkProgram, PFNGLLINKPROGRAMPROC) \
  W(glGetProgramiv, PFNGLGETPROGRAMIVPROC) \
  W(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC) \
  W(glUseProgram, PFNGLUSEPROGRAMPROC) \
  W(glGetAttribLocation, PFNGLGETATTRIBLOCATIONPROC) \
  W(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC) \
  W(glUniform1f, PFNGLUNIFORM1FPROC) \
  W(glUniform2f, PFNGLUNIFORM2FPROC) \
  W(glUniform3f, PFNGLUNIFORM3FPROC) \
  W(glUniform4f, PFNGLUNIFORM4FPROC) \
  W(glUniform1i, PFNGLUNIFORM1IPROC) \
  W(glUniform2i, PFNGLUNIFORM2IPROC) \
  W(glUniform3i, PFNGLUNIFORM3IPROC) \
  W(glUniform4i, PFNGLUNIFORM4IPROC) \
  W(glUniform1fv, PFNGLUNIFORM1FVPROC) \
  W(glUniform2fv, PFNGLUNIFORM2FVPROC) \
  W(glUniform3fv, PFNGLUNIFORM3FVPROC) \
  W(glUniform4fv, PFNGLUNIFORM4FVPROC) \
  W(glUniform1iv, PFNGLUNIFORM1IVPROC) \
  W(glUniform2iv, PFNGLUNIFORM2IVPROC) \
  W(glUniform3iv, PFNGLUNIFORM3IVPROC) \
  W(glUniform4iv, PFNGLUNIFORM4IVPROC) \
  W(glUniformMatrix2fv, PFNGLUNIFORMMATRIX2FVPROC) \
  W(glUniformMatrix3fv, PFNGLUNIFORMMATRIX3FVPROC) \
  W(glUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC) \
  W(glGenQueries, PFNGLGENQUERIESPROC) \
  W(glDeleteQueries, PFNGLDELETEQUERIESPROC) \
  W(glBeginQuery, PFNGLBEGINQUERYPROC) \
  W(glEndQuery, PFNGLENDQUERYPROC) \
  W(glGetQueryiv, PFNGLGETQUERYIVPROC) \
  W(glGetQueryObjectiv, PFNGLGETQUERYOBJECTIVPROC) \
  L(glGetQueryObjectui64v, PFNGLGETQUERYOBJECTUI64VPROC)

enum class EntryPoint : std::size_t {
#define TARNEL_GL_ENUM(name, type) name,
  TARNEL_GL_ENTRY_POINTS(TARNEL_GL_ENUM, TARNEL_GL_ENUM)
#undef TARNEL_GL_ENUM
};

inline constexpr std::size_t entry_point_count = 0
#define TARNEL_GL_COUNT(name, type) +1
    TARNEL_GL_ENTRY_POINTS(TARNEL_GL_COUNT, TARNEL_GL_COUNT)
#undef TARNEL_GL_COUNT
    ;

// The entry point names in table order.
inline constexpr std::array<std::string_view, entry_point_count> entry_point_names = {
#define TARNEL_GL_NAME(name, type) #name,
    TARNEL_GL_ENTRY_POINTS(TARNEL_GL_NAME, TARNEL_GL_NAME)
#undef TARNEL_GL_NAME
};

// The table: one slot per entry point, empty until `load_gl_funcs` fills it.
extern std::array<void*, entry_point_count> pfns;

// Looks up one GL function by its NUL-terminated name; answers nullptr when there is none.
using Loader = std::function<void*(const char* name)>;

// Fills every slot with the loader's answer (an empty answer leaves the slot empty and the load
// goes on). Call it on the thread that owns the current GL context.
void load_gl_funcs(const Loader& loader);

// The default lookup: opens "libGL.so.1" on the first call (a failure stops the program) and keeps
// it open for the rest of the process; then answers the library's symbol of that name, or nullptr.
[[nodiscard]] void* get_proc_address(const char* name);

// `load_gl_funcs` with `get_proc_address` as the loader.
void load_gl_funcs();

[[noreturn]] void missing_entry_point(EntryPoint entry);

template <EntryPoint Entry, class Function>
struct Wrapper;

template <EntryPoint Entry, class Result, class... Args>
struct Wrapper<Entry, Result(APIENTRY*)(Args...)> {
  static Result call(Args... args) {
    void* const address = pfns[static_cast<std::size_t>(Entry)];
    if (address == nullptr) missing_entry_point(Entry);
    return reinterpret_cast<Result(APIENTRY*)(Args...)>(address)(args...);
  }
};

#define TARNEL_GL_WRAPPER(name, type) \
  inline constexpr auto name = &Wrapper<EntryPoint::name, type>::call;
#define TARNEL_GL_NO_WRAPPER(name, type)
TARNEL_GL_ENTRY_POINTS(TARNEL_GL_WRAPPER, TARNEL_GL_NO_WRAPPER)
#undef TARNEL_GL_WRAPPER
#undef TARNEL_GL_NO_WRAPPER

}  // namespace tarnel::native::gl
