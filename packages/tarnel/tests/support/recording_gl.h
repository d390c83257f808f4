#pragma once

// A recording stand-in for OpenGL: `install` loads the process-wide entry-point table with fake
// functions that write each call as one line of text ("glBindTexture(3553, 1)"), hand out object
// names the way a driver does (the lowest free name per object kind), and answer queries from
// values a test sets. It lets tests check exactly which GL calls code makes, without a GPU.

#include <cstdint>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarnel_gl_fake {

class RecordingGl {
 public:
  RecordingGl();
  ~RecordingGl();
  RecordingGl(const RecordingGl&) = delete;
  RecordingGl& operator=(const RecordingGl&) = delete;

  // Loads the GL table with the fake functions, leaving the slots of `missing` empty, and makes
  // this the recorder the fake functions write to.
  void install(const std::set<std::string, std::less<>>& missing = {});

  // Every call since the last `clear_calls`, in order.
  [[nodiscard]] const std::vector<std::string>& calls() const { return calls_; }
  // The calls of the named entry points, in order.
  [[nodiscard]] std::vector<std::string> calls_named(std::initializer_list<std::string_view> names) const;
  [[nodiscard]] std::size_t count(std::string_view name) const;
  void clear_calls() { calls_.clear(); }

  // Answers of the queries.
  std::string version = "4.1 Metal - 89.3";       // glGetString(GL_VERSION)
  std::map<std::uint32_t, std::int32_t> integers;  // glGetIntegerv
  bool compile_ok = true;                          // GL_COMPILE_STATUS
  std::string compile_log;                         // the shader info log
  bool link_ok = true;                             // GL_LINK_STATUS
  std::string link_log;                            // the program info log
  std::map<std::string, std::int32_t, std::less<>> attribute_locations;  // default -1
  std::map<std::string, std::int32_t, std::less<>> uniform_locations;    // default -1
  std::uint32_t framebuffer_status = 0x8CD5;       // GL_FRAMEBUFFER_COMPLETE
  std::uint32_t create_shader_result = 0;          // 0: hand out a name

  // Implementation of the fake functions.
  void record(std::string line) { calls_.push_back(std::move(line)); }
  std::uint32_t generate(std::string_view kind);
  void release(std::string_view kind, std::uint32_t name);

 private:
  std::vector<std::string> calls_;
  std::map<std::string, std::set<std::uint32_t>, std::less<>> live_names_;
};

// The recorder the fake functions write to.
[[nodiscard]] RecordingGl& current();

// An argument as a call line shows it: numbers in decimal (bytes too), pointers as addresses.
template <class T>
auto printable(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<const void*>(value);
  } else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char> || std::is_same_v<T, bool>) {
    return static_cast<int>(value);
  } else {
    return value;
  }
}

// One call line as the recorder writes it.
template <class... Args>
[[nodiscard]] std::string call(std::string_view name, Args... args) {
  std::ostringstream line;
  line << name << '(';
  [[maybe_unused]] const char* separator = "";
  ((line << separator << printable(args), separator = ", "), ...);
  line << ')';
  return line.str();
}

}  // namespace tarnel_gl_fake
