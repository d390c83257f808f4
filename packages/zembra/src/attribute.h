#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>

#include "zembra/events/event.h"

namespace zembra {

// The namespace of attributes that are inline style properties: attribute("width", "style", "4px")
// sets the element's `width` style property instead of an attribute.
inline constexpr std::string_view style_namespace = "style";

// A value of the framework's any-value kind: a shared object of any type, which the document bridge
// may recognise by type (for example a sub-document to embed). Two values are the same when they
// share the object.
class AnyValue {
 public:
  template <class T>
  [[nodiscard]] static AnyValue of(std::shared_ptr<T> value) {
    return AnyValue(std::shared_ptr<void>(std::move(value)), &typeid(T));
  }

  // The object when it is a T, else null.
  template <class T>
  [[nodiscard]] T* get() const noexcept {
    return (type_ && *type_ == typeid(T)) ? static_cast<T*>(value_.get()) : nullptr;
  }

  friend bool operator==(const AnyValue& a, const AnyValue& b) noexcept { return a.value_ == b.value_; }

 private:
  AnyValue(std::shared_ptr<void> value, const std::type_info* type) : value_(std::move(value)), type_(type) {}
  std::shared_ptr<void> value_;
  const std::type_info* type_ = nullptr;
};

// An event listener as the framework stores it: a callback of the platform event. The typed
// listener builders (listeners.h) convert the payload before calling the handler.
class Listener {
 public:
  template <class F>
    requires std::invocable<F&, const events::PlatformEvent&>
  explicit Listener(F callback) : callback_(std::make_shared<Callback<F>>(std::move(callback))) {}

  void operator()(const events::PlatformEvent& event) const {
    const auto keep = callback_;  // the handler may replace the attribute that holds it
    keep->call(event);
  }
  friend bool operator==(const Listener& a, const Listener& b) noexcept { return a.callback_ == b.callback_; }

 private:
  struct CallbackBase {
    virtual ~CallbackBase() = default;
    virtual void call(const events::PlatformEvent& event) = 0;
  };
  // The callable lives in the same allocation as its reference count.
  template <class F>
  struct Callback final : CallbackBase {
    explicit Callback(F f) : function(std::move(f)) {}
    void call(const events::PlatformEvent& event) override { function(event); }
    F function;
  };
  std::shared_ptr<CallbackBase> callback_;
};

// The value of a dynamic attribute. The kinds, in this order: text, float, int, bool, listener,
// any, none. A none value removes the attribute (or the style property).
class AttributeValue {
 public:
  enum class Kind : std::uint8_t { Text, Float, Int, Bool, Listener, Any, None };

  AttributeValue() = default;
  AttributeValue(std::string text) : value_(std::move(text)) {}
  AttributeValue(const char* text) : value_(std::string(text)) {}
  AttributeValue(std::string_view text) : value_(std::string(text)) {}
  template <std::floating_point F>
  AttributeValue(F number) : value_(static_cast<double>(number)) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  AttributeValue(I number) : value_(static_cast<std::int64_t>(number)) {}
  template <class B>
    requires std::same_as<B, bool>
  AttributeValue(B flag) : value_(flag) {}
  AttributeValue(Listener listener) : value_(std::move(listener)) {}
  AttributeValue(AnyValue any) : value_(std::move(any)) {}
  AttributeValue(std::nullopt_t) {}
  // An empty optional is none.
  template <class T>
  AttributeValue(std::optional<T> value) {
    if (value) *this = AttributeValue(std::move(*value));
  }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] bool is_none() const noexcept { return kind() == Kind::None; }
  [[nodiscard]] bool is_listener() const noexcept { return kind() == Kind::Listener; }

  [[nodiscard]] const std::string& text() const { return std::get<std::string>(value_); }
  [[nodiscard]] double as_float() const { return std::get<double>(value_); }
  [[nodiscard]] std::int64_t as_int() const { return std::get<std::int64_t>(value_); }
  [[nodiscard]] bool as_bool() const { return std::get<bool>(value_); }
  [[nodiscard]] const Listener& listener() const { return std::get<Listener>(value_); }
  [[nodiscard]] const AnyValue& any() const { return std::get<AnyValue>(value_); }

  // The value as attribute text: text as it is, a float in plain decimal notation with the
  // shortest digits that read back to it (2.0 is "2", 0.5 is "0.5"), an int in decimal, a bool as
  // "true" or "false". Listeners, any-values and none have no text.
  [[nodiscard]] std::optional<std::string> to_text() const;

  // Listeners compare by callback object and any-values by shared object; the diff writes a changed
  // value again and treats two listeners as the same slot.
  friend bool operator==(const AttributeValue&, const AttributeValue&) = default;

 private:
  std::variant<std::string, double, std::int64_t, bool, Listener, AnyValue, std::monostate> value_{std::monostate{}};
};

// The value a render gives one dynamic attribute slot. A listener's name is the event name with
// "on" in front ("onclick"); other names are attribute names, or style properties in the style
// namespace.
struct Attribute {
  std::string name;
  std::optional<std::string> ns;
  AttributeValue value;
};

[[nodiscard]] inline Attribute attribute(std::string name, AttributeValue value) {
  return Attribute{std::move(name), std::nullopt, std::move(value)};
}
[[nodiscard]] inline Attribute attribute(std::string name, std::string ns, AttributeValue value) {
  return Attribute{std::move(name), std::move(ns), std::move(value)};
}
// An inline style property: style("width", "40%").
[[nodiscard]] inline Attribute style(std::string property, AttributeValue value) {
  return Attribute{std::move(property), std::string(style_namespace), std::move(value)};
}

}  // namespace zembra
