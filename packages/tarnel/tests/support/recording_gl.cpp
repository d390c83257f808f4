/*
 * Turns each GL call into a recorded line followed by a scripted answer. `install` makes one
 * recorder active and hands the loader pointers into a table with a separate `Fake` instantiation
 * per entry point. A called fake looks the recorder up through `current`, logs the call and passes
 * the arguments to `respond`, which picks its behaviour from the entry point's name at compile
 * time. Object names flow through `generate` and `release`, which share one set of live names per
 * kind. The recorder must outlive the code that draws, since its destructor empties the table
 * again.
 */
#include "tarnel_gl_fake/recording_gl.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "tarnel/native/gl.h"

namespace tarnel_gl_fake {
namespace {

using tarnel::native::gl::EntryPoint;
using tarnel::native::gl::entry_point_count;
using tarnel::native::gl::entry_point_names;

// Set by the latest `install`. A recorder that a later one has replaced no longer matches it, so
// its destructor leaves the newer recorder's table alone.
RecordingGl* active = nullptr;

constexpr std::string_view name_of(EntryPoint entry) {
  return entry_point_names[static_cast<std::size_t>(entry)];
}

// The kind of object an entry point generates or deletes ("Textures" for glGenTextures).
template <EntryPoint Entry>
constexpr std::string_view object_kind(std::string_view prefix) {
  // The rest of the name is the key for live names, so glGenTextures and glDeleteTextures both
  // give "Textures" and meet in the same set.
  return name_of(Entry).substr(prefix.size());
}

// `max_length` counts the terminator, as in GL: the log "error" with a `max_length` of 4 writes
// "err" and a NUL, and reports a length of 3. With no room at all, neither the buffer nor the
// length is touched.
void write_log(const std::string& log, std::int32_t max_length, std::int32_t* length, char* buffer) {
  if (max_length <= 0) return;
  const auto written = std::min<std::size_t>(log.size(), static_cast<std::size_t>(max_length - 1));
  std::memcpy(buffer, log.data(), written);
  buffer[written] = '\0';
  if (length != nullptr) *length = static_cast<std::int32_t>(written);
}

// The branches must be `if constexpr`, because each one unpacks an argument list that only its own
// entry points have.
template <EntryPoint Entry, class Result, class... Args>
Result respond(RecordingGl& gl, Args... args) {
  const auto arguments = std::make_tuple(args...);
  constexpr std::string_view name = name_of(Entry);
  // The argument count keeps out names such as glGenerateMipmap, which shares the prefix but takes
  // one argument and generates no names.
  if constexpr (name.starts_with("glGen") && sizeof...(Args) == 2) {
    const auto [count, names] = arguments;
    for (int i = 0; i < count; ++i) names[i] = gl.generate(object_kind<Entry>("glGen"));
  } else if constexpr (name.starts_with("glDelete") && sizeof...(Args) == 2) {
    const auto [count, names] = arguments;
    for (int i = 0; i < count; ++i) gl.release(object_kind<Entry>("glDelete"), names[i]);
  } else if constexpr (Entry == EntryPoint::glCreateShader || Entry == EntryPoint::glCreateProgram) {
    // A preset result is returned as it is and is not entered among the live names.
    if (Entry == EntryPoint::glCreateShader && gl.create_shader_result != 0) {
      return gl.create_shader_result;
    }
    // Shaders and programs draw from one set, as in GL: after shader 1 the next program is 2.
    return gl.generate("ShadersAndPrograms");
  } else if constexpr (Entry == EntryPoint::glDeleteShader || Entry == EntryPoint::glDeleteProgram) {
    gl.release("ShadersAndPrograms", std::get<0>(arguments));
  } else if constexpr (Entry == EntryPoint::glGetString) {
    return reinterpret_cast<const GLubyte*>(gl.version.c_str());
  } else if constexpr (Entry == EntryPoint::glGetIntegerv) {
    const auto [pname, value] = arguments;
    const auto found = gl.integers.find(pname);
    *value = found == gl.integers.end() ? 0 : found->second;
  } else if constexpr (Entry == EntryPoint::glGetShaderiv || Entry == EntryPoint::glGetProgramiv) {
    const auto [object, pname, value] = arguments;
    const bool shader = Entry == EntryPoint::glGetShaderiv;
    const std::string& log = shader ? gl.compile_log : gl.link_log;
    // The entry point, not `pname`, decides whether the compile or the link result answers. The
    // log length includes the terminator, so "oops" reports 5 and an empty log 0; other queries
    // leave the value unwritten.
    if (pname == GL_COMPILE_STATUS || pname == GL_LINK_STATUS) {
      *value = (shader ? gl.compile_ok : gl.link_ok) ? GL_TRUE : GL_FALSE;
    } else if (pname == GL_INFO_LOG_LENGTH) {
      *value = log.empty() ? 0 : static_cast<std::int32_t>(log.size() + 1);
    }
  } else if constexpr (Entry == EntryPoint::glGetShaderInfoLog) {
    const auto [object, max_length, length, buffer] = arguments;
    write_log(gl.compile_log, max_length, length, buffer);
  } else if constexpr (Entry == EntryPoint::glGetProgramInfoLog) {
    const auto [object, max_length, length, buffer] = arguments;
    write_log(gl.link_log, max_length, length, buffer);
  } else if constexpr (Entry == EntryPoint::glGetAttribLocation || Entry == EntryPoint::glGetUniformLocation) {
    const auto& locations =
        Entry == EntryPoint::glGetAttribLocation ? gl.attribute_locations : gl.uniform_locations;
    const auto found = locations.find(std::string_view(std::get<1>(arguments)));
    return found == locations.end() ? -1 : found->second;
  } else if constexpr (Entry == EntryPoint::glCheckFramebufferStatus) {
    return gl.framebuffer_status;
  }
  // Whatever produced no answer above returns zero, which for a call such as glGetError means
  // GL_NO_ERROR.
  if constexpr (!std::is_void_v<Result>) return Result{};
}

template <EntryPoint Entry, class Function>
struct Fake;

template <EntryPoint Entry, class Result, class... Args>
struct Fake<Entry, Result(APIENTRY*)(Args...)> {
  static Result APIENTRY call(Args... args) {
    RecordingGl& gl = current();
    // Qualified because the static member `call` hides the free function of that name. Recording
    // comes first, so the line stands before any answer is written.
    gl.record(tarnel_gl_fake::call(name_of(Entry), args...));
    return respond<Entry, Result>(gl, args...);
  }
};

// Position is the only link between a function and its name: the list must expand in the order of
// `entry_point_names`, which `install` searches for the index.
const std::array<void*, entry_point_count> fake_functions = {
#define TARNEL_GL_FAKE(name, type) reinterpret_cast<void*>(&Fake<EntryPoint::name, type>::call),
    TARNEL_GL_ENTRY_POINTS(TARNEL_GL_FAKE, TARNEL_GL_FAKE)
#undef TARNEL_GL_FAKE
};

}  // namespace

RecordingGl::RecordingGl() = default;

RecordingGl::~RecordingGl() {
  if (active == this) {
    active = nullptr;
    tarnel::native::gl::load_gl_funcs([](const char*) -> void* { return nullptr; });
  }
}

void RecordingGl::install(const std::set<std::string, std::less<>>& missing) {
  active = this;
  tarnel::native::gl::load_gl_funcs([&missing](const char* name) -> void* {
    if (missing.contains(std::string_view(name))) return nullptr;
    const auto found = std::find(entry_point_names.begin(), entry_point_names.end(), std::string_view(name));
    if (found == entry_point_names.end()) return nullptr;
    return fake_functions[static_cast<std::size_t>(found - entry_point_names.begin())];
  });
}

std::vector<std::string> RecordingGl::calls_named(std::initializer_list<std::string_view> names) const {
  std::vector<std::string> matching;
  for (const std::string& line : calls_) {
    // Comparing the text before the parenthesis matches whole names, so glUniform1i does not also
    // select glUniform1iv.
    const std::string_view name = std::string_view(line).substr(0, line.find('('));
    if (std::find(names.begin(), names.end(), name) != names.end()) matching.push_back(line);
  }
  return matching;
}

std::size_t RecordingGl::count(std::string_view name) const { return calls_named({name}).size(); }

std::uint32_t RecordingGl::generate(std::string_view kind) {
  auto& live = live_names_[std::string(kind)];
  // Starts at 1 because 0 means "no object" in GL. With 1, 2 and 3 live, releasing 2 makes 2 the
  // next name handed out.
  std::uint32_t name = 1;
  while (live.contains(name)) ++name;
  live.insert(name);
  return name;
}

// Zero, unknown names and kinds never generated are ignored.
void RecordingGl::release(std::string_view kind, std::uint32_t name) {
  const auto found = live_names_.find(kind);
  if (found != live_names_.end()) found->second.erase(name);
}

RecordingGl& current() {
  if (active == nullptr) std::abort();
  return *active;
}

}  // namespace tarnel_gl_fake
