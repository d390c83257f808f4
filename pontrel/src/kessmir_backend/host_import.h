#pragma once

#include <v8-external.h>
#include <v8-function-callback.h>
#include <v8-primitive.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pontrel/kessmir_backend/module_interface.h"

// A host import is a plain C++ function over WebAssembly values; `host_import<&f>("name")` derives its
// WebAssembly signature from the C++ parameter types and instantiates the engine callback that
// unpacks exactly those arguments, so the import tables are plain lists and a call costs no more
// than the engine's own crossing.
namespace pontrel::kessmir_backend {

struct Shared;

using EngineEntry = void (*)(const v8::FunctionCallbackInfo<v8::Value>& info);

struct HostImport {
  std::string_view name;
  std::span<const ValType> params;
  std::optional<ValType> result;
  EngineEntry entry;
  bool stateful;  // uses the guest's Shared state, the data of its engine function

  [[nodiscard]] FuncType type() const {
    FuncType type{{params.begin(), params.end()}, {}};
    if (result) type.results.push_back(*result);
    return type;
  }
};

namespace detail {

// The engine hands WebAssembly i32 values over as 32-bit integers and f32 and f64 values as
// numbers; the link check guarantees the guest calls an import with exactly its signature.
template <typename T>
struct WasmKind;

template <>
struct WasmKind<std::int32_t> {
  static constexpr ValType type = ValType::I32;
  static std::int32_t from(v8::Local<v8::Value> v) { return v.As<v8::Int32>()->Value(); }
  static void to(v8::ReturnValue<v8::Value> out, std::int32_t x) { out.Set(x); }
};
// Enums, names, masks and bit fields: the same 32 bits read as unsigned.
template <>
struct WasmKind<std::uint32_t> {
  static constexpr ValType type = ValType::I32;
  static std::uint32_t from(v8::Local<v8::Value> v) { return static_cast<std::uint32_t>(v.As<v8::Int32>()->Value()); }
  static void to(v8::ReturnValue<v8::Value> out, std::uint32_t x) { out.Set(static_cast<std::int32_t>(x)); }
};
// GL booleans take the low 8 bits of the guest's i32, so 256 is false.
template <>
struct WasmKind<std::uint8_t> {
  static constexpr ValType type = ValType::I32;
  static std::uint8_t from(v8::Local<v8::Value> v) { return static_cast<std::uint8_t>(v.As<v8::Int32>()->Value() & 0xff); }
  static void to(v8::ReturnValue<v8::Value> out, std::uint8_t x) { out.Set(static_cast<std::int32_t>(x)); }
};
template <>
struct WasmKind<float> {
  static constexpr ValType type = ValType::F32;
  static float from(v8::Local<v8::Value> v) { return static_cast<float>(v.As<v8::Number>()->Value()); }
  static void to(v8::ReturnValue<v8::Value> out, float x) { out.Set(static_cast<double>(x)); }
};
template <>
struct WasmKind<double> {
  static constexpr ValType type = ValType::F64;
  static double from(v8::Local<v8::Value> v) { return v.As<v8::Number>()->Value(); }
  static void to(v8::ReturnValue<v8::Value> out, double x) { out.Set(x); }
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
void invoke(const v8::FunctionCallbackInfo<v8::Value>& info, F&& f, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    f(WasmKind<A>::from(info[static_cast<int>(I)])...);
  } else {
    WasmKind<R>::to(info.GetReturnValue(), f(WasmKind<A>::from(info[static_cast<int>(I)])...));
  }
}

template <auto Fn, typename Sig>
struct Adapter;

template <auto Fn, typename R, typename... A>
struct Adapter<Fn, R (*)(Shared&, A...)> {
  static constexpr bool stateful = true;
  static constexpr auto& params = param_types<A...>;
  static constexpr std::optional<ValType> result = result_type<R>();
  static void entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    Shared& shared = *static_cast<Shared*>(info.Data().As<v8::External>()->Value());
    invoke<R, A...>(info, [&](A... a) { return Fn(shared, a...); }, std::index_sequence_for<A...>{});
  }
};

template <auto Fn, typename R, typename... A>
struct Adapter<Fn, R (*)(A...)> {
  static constexpr bool stateful = false;
  static constexpr auto& params = param_types<A...>;
  static constexpr std::optional<ValType> result = result_type<R>();
  static void entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    invoke<R, A...>(info, [](A... a) { return Fn(a...); }, std::index_sequence_for<A...>{});
  }
};

template <auto Fn, typename R, typename... A>
struct Adapter<Fn, R (*)(A...) noexcept> : Adapter<Fn, R (*)(A...)> {};

}  // namespace detail

template <auto Fn>
constexpr HostImport host_import(std::string_view name) {
  using A = detail::Adapter<Fn, decltype(Fn)>;
  return HostImport{name, A::params, A::result, &A::entry, A::stateful};
}

}  // namespace pontrel::kessmir_backend
