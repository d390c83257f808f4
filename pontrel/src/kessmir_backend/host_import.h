#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pontrel/kessmir_backend/module_interface.h"

// A host import is a plain C++ function over WebAssembly values; `host_import<&f>("name")` derives its
// WebAssembly signature from the C++ parameter types and wraps it in one uniform thunk, so the import
// tables are plain lists and one engine callback serves every import.
namespace pontrel::kessmir_backend {

struct Shared;

union WasmValue {
  std::int32_t i32;
  float f32;
  double f64;
};

using HostThunk = void (*)(Shared& shared, const WasmValue* args, WasmValue& result);

struct HostImport {
  std::string_view name;
  std::span<const ValType> params;
  std::optional<ValType> result;
  HostThunk thunk;
  bool stateful;  // uses the guest's Shared state

  [[nodiscard]] FuncType type() const {
    FuncType type{{params.begin(), params.end()}, {}};
    if (result) type.results.push_back(*result);
    return type;
  }
};

namespace detail {

template <typename T>
struct WasmKind;

template <>
struct WasmKind<std::int32_t> {
  static constexpr ValType type = ValType::I32;
  static std::int32_t from(WasmValue v) { return v.i32; }
  static void to(WasmValue& out, std::int32_t x) { out.i32 = x; }
};
// Enums, names, masks and bit fields: the same 32 bits read as unsigned.
template <>
struct WasmKind<std::uint32_t> {
  static constexpr ValType type = ValType::I32;
  static std::uint32_t from(WasmValue v) { return static_cast<std::uint32_t>(v.i32); }
  static void to(WasmValue& out, std::uint32_t x) { out.i32 = static_cast<std::int32_t>(x); }
};
// GL booleans take the low 8 bits of the guest's i32, so 256 is false.
template <>
struct WasmKind<std::uint8_t> {
  static constexpr ValType type = ValType::I32;
  static std::uint8_t from(WasmValue v) { return static_cast<std::uint8_t>(v.i32 & 0xff); }
  static void to(WasmValue& out, std::uint8_t x) { out.i32 = x; }
};
template <>
struct WasmKind<float> {
  static constexpr ValType type = ValType::F32;
  static float from(WasmValue v) { return v.f32; }
  static void to(WasmValue& out, float x) { out.f32 = x; }
};
template <>
struct WasmKind<double> {
  static constexpr ValType type = ValType::F64;
  static double from(WasmValue v) { return v.f64; }
  static void to(WasmValue& out, double x) { out.f64 = x; }
};

template <typename... A>
inline constexpr std::array<ValType, sizeof...(A)> param_types{WasmKind<A>::type...};

template <typename R>
constexpr std::optional<ValType> result_type() {
  if constexpr (std::is_void_v<R>) {
    return std::nullopt;
  } else {
    return WasmKind<R>::type;
  }
}

template <typename R, typename... A, typename F, std::size_t... I>
void invoke(F&& f, const WasmValue* args, WasmValue& out, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    f(WasmKind<A>::from(args[I])...);
  } else {
    WasmKind<R>::to(out, f(WasmKind<A>::from(args[I])...));
  }
}

template <auto Fn, typename Sig>
struct Adapter;

template <auto Fn, typename R, typename... A>
struct Adapter<Fn, R (*)(Shared&, A...)> {
  static constexpr bool stateful = true;
  static constexpr auto& params = param_types<A...>;
  static constexpr std::optional<ValType> result = result_type<R>();
  static void call(Shared& shared, const WasmValue* args, WasmValue& out) {
    invoke<R, A...>([&](A... a) { return Fn(shared, a...); }, args, out, std::index_sequence_for<A...>{});
  }
};

template <auto Fn, typename R, typename... A>
struct Adapter<Fn, R (*)(A...)> {
  static constexpr bool stateful = false;
  static constexpr auto& params = param_types<A...>;
  static constexpr std::optional<ValType> result = result_type<R>();
  static void call(Shared&, const WasmValue* args, WasmValue& out) {
    invoke<R, A...>([](A... a) { return Fn(a...); }, args, out, std::index_sequence_for<A...>{});
  }
};

template <auto Fn, typename R, typename... A>
struct Adapter<Fn, R (*)(A...) noexcept> : Adapter<Fn, R (*)(A...)> {};

}  // namespace detail

template <auto Fn>
constexpr HostImport host_import(std::string_view name) {
  using A = detail::Adapter<Fn, decltype(Fn)>;
  return HostImport{name, A::params, A::result, &A::call, A::stateful};
}

}  // namespace pontrel::kessmir_backend
