/*
 * Turns X key events into UTF-8 text and composition reports, using up to two Xlib input contexts
 * that share one heap-held `State`. The constructor opens the input method the environment asks
 * for and, when that is a server, the built-in one beside it; `set_focus` then decides which
 * context has the keys. An event goes through `filter` first, and a key press that is not taken
 * there goes to `lookup` for its text. Composition text takes another path: Xlib calls the preedit
 * callbacks, which edit `State::preedit` and pass the result to `marked_text_changed`.
 */
#include "tarnel/x11/input_method.h"

#include <X11/Xutil.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string_view>
#include <tuple>
#include <utility>

#include "kestrin_common/utf8.h"
#include "tarnel/text_input.h"

namespace tarnel::native::x11 {

// Xlib holds this object's address as the client data of its callbacks, so it must stay at one
// address for as long as the contexts live.
struct InputMethod::State {
  XIM im = nullptr;
  // Null when no style fits, when creation failed or once the server is gone; users of it check
  // first.
  XIC ic = nullptr;
  XIMStyle style = 0;
  // `im` is Xlib's built-in input method, whose only work is the locale's compose rules: it has
  // the keys whether the input method is on or off, so that a sequence begun in one state ends
  // in the other.
  bool builtin = false;
  // With an input method server, a built-in one of its own has the keys while that is off.
  XIM compose_im = nullptr;
  XIC compose_ic = nullptr;
  // Set by `set_focus` and read by `key_context`: the switch between the two contexts.
  bool input_method_on = false;
  MarkedTextChanged marked_text_changed;
  // The composition as the input method draws it, in characters.
  std::u32string preedit;
  // An index into `preedit`, kept within 0 and its size by the callbacks; it becomes UTF-16 units
  // when reported.
  std::size_t caret = 0;

  // Builds the UTF-8 text and the caret's UTF-16 offset in one pass. Characters above U+FFFF take
  // a surrogate pair: with U+1F600 followed by "a" and `caret` 1, the reported location is 2.
  void report_preedit() const {
    std::string text;
    std::uint64_t caret_units = 0;
    for (std::size_t i = 0; i < preedit.size(); ++i) {
      kestrin_common::append_utf8(text, preedit[i]);
      if (i < caret) caret_units += preedit[i] > 0xFFFF ? 2 : 1;
    }
    // The length is 0 because a caret, not a selection, is reported; an empty composition has no
    // location at all.
    marked_text_changed(std::move(text), preedit.empty() ? no_location : caret_units, 0);
  }

  // The context that composes while the input method is off.
  [[nodiscard]] XIC compose_context() const { return builtin ? ic : compose_ic; }
  // The context that has the keys.
  [[nodiscard]] XIC key_context() const {
    // With the switch on but no `ic` left, as after the server died, keys fall to the compose
    // context instead of being lost. With the switch off and no compose context, `ic` still gets
    // them, so the result is null only when neither exists.
    if (input_method_on && ic != nullptr) return ic;
    XIC const composing = compose_context();
    return composing != nullptr ? composing : ic;
  }
};

namespace {

// Gives one element for each character, which is the unit the draw callback counts in. The
// multibyte form is read in the encoding of the process's LC_CTYPE, so that locale must be the one
// the input method was opened in.
std::u32string decode_locale_text(const XIMText& text) {
  std::u32string decoded;
  if (text.encoding_is_wchar) {
    if (text.string.wide_char == nullptr) return decoded;
    for (std::size_t i = 0; i < text.length; ++i) decoded.push_back(static_cast<char32_t>(text.string.wide_char[i]));
    return decoded;
  }
  if (text.string.multi_byte == nullptr) return decoded;
  // Carries the shift state of stateful encodings from one character to the next.
  std::mbstate_t state{};
  std::string_view rest(text.string.multi_byte);
  while (!rest.empty()) {
    wchar_t c = 0;
    const std::size_t used = std::mbrtowc(&c, rest.data(), rest.size(), &state);
    // `mbrtowc` answers -1 for an invalid sequence and -2 for a truncated one; as `size_t` both
    // are larger than any remaining size. A lone 0xC3 at the end of UTF-8 text thus becomes
    // U+00C3.
    if (used == 0 || used > rest.size()) {
      // Not valid in the locale's encoding: take the byte as Latin-1 and go on.
      decoded.push_back(static_cast<unsigned char>(rest.front()));
      rest.remove_prefix(1);
      // After a failed conversion the state is unspecified, so decoding starts afresh at the next
      // byte.
      state = {};
      continue;
    }
    decoded.push_back(static_cast<char32_t>(c));
    rest.remove_prefix(used);
  }
  return decoded;
}

InputMethod::State& state_of(XPointer client_data) { return *reinterpret_cast<InputMethod::State*>(client_data); }

// Drops what an earlier composition may have left, so that the offsets of the first draw count
// from an empty text. Nothing is reported until there is text.
Bool preedit_start(XIC, XPointer client_data, XPointer) {
  auto& state = state_of(client_data);
  state.preedit.clear();
  state.caret = 0;
  return -1;  // no length limit (the start callback answers a length, not a Bool)
}

Bool preedit_done(XIC, XPointer client_data, XPointer) {
  auto& state = state_of(client_data);
  // A draw that already erased the text has reported the end; a second empty report is avoided
  // here.
  if (state.preedit.empty()) return True;
  state.preedit.clear();
  state.caret = 0;
  state.report_preedit();
  return True;
}

// Applies one edit: `chg_length` characters from `chg_first` are replaced by the new text. With
// "kan", first 1, length 2 and "onn", the result is "konn". The whole text is then reported, not
// the edit.
Bool preedit_draw(XIC, XPointer client_data, XPointer call_data) {
  auto& state = state_of(client_data);
  const auto& draw = *reinterpret_cast<XIMPreeditDrawCallbackStruct*>(call_data);
  // Out-of-range offsets are clamped, since `replace` throws for a start beyond the end. As
  // `first` never exceeds the size, the subtraction for the length cannot wrap: first 5 in a text
  // of 3 becomes an append at 3 with length 0.
  const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(std::max(draw.chg_first, 0)), state.preedit.size());
  const std::size_t length =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(draw.chg_length, 0)), state.preedit.size() - first);
  // A null text is a pure deletion of the range.
  const std::u32string inserted = draw.text != nullptr ? decode_locale_text(*draw.text) : std::u32string();
  state.preedit.replace(first, length, inserted);
  state.caret = std::min<std::size_t>(static_cast<std::size_t>(std::max(draw.caret, 0)), state.preedit.size());
  state.report_preedit();
  return True;
}

Bool preedit_caret(XIC, XPointer client_data, XPointer call_data) {
  auto& state = state_of(client_data);
  const auto& caret = *reinterpret_cast<XIMPreeditCaretCallbackStruct*>(call_data);
  // The position is meaningful only for an absolute move; relative moves leave the caret where it
  // is.
  if (caret.direction != XIMAbsolutePosition) return True;
  state.caret = std::min<std::size_t>(static_cast<std::size_t>(std::max(caret.position, 0)), state.preedit.size());
  state.report_preedit();
  return True;
}

// The input method server went away: its handles are dead.
void im_destroyed(XIM, XPointer client_data, XPointer) {
  auto& state = state_of(client_data);
  // Nulling both keeps the destructor and the other methods off the dead handles. `key_context`
  // then answers `compose_ic`, which belongs to a separate input method and goes on working.
  state.ic = nullptr;
  state.im = nullptr;
}

// Whether locale modifiers ("@im=ibus") name no input method server, so that Xlib opens its
// built-in one.
bool names_builtin_im(std::string_view modifiers) {
  // "@im=ibus" gives the name "ibus" and false; "@im=none@x=y" is cut at the second "@", gives
  // "none" and true. An absent or empty name counts as built-in.
  const std::size_t at = modifiers.find("@im=");
  if (at == std::string_view::npos) return true;
  std::string_view name = modifiers.substr(at + 4);
  name = name.substr(0, name.find('@'));
  return name.empty() || name == "none" || name == "local";
}

XIM open_builtin_im(Display* display) {
  // The modifiers are state of the process that `XOpenIM` reads, so they have to be set before it.
  if (XSetLocaleModifiers("@im=none") == nullptr) return nullptr;
  return XOpenIM(display, nullptr, nullptr, nullptr);
}

// The input method XMODIFIERS names, and whether it is the built-in one.
std::pair<XIM, bool> open_im(Display* display) {
  // The empty string makes Xlib take the modifiers from the environment.
  if (XSetLocaleModifiers("") != nullptr) {
    if (XIM im = XOpenIM(display, nullptr, nullptr, nullptr)) {
      // The handle does not tell which kind was opened, so the answer comes from the variable
      // itself.
      const char* const modifiers = std::getenv("XMODIFIERS");
      return {im, names_builtin_im(modifiers != nullptr ? modifiers : "")};
    }
  }
  // XMODIFIERS names an input method that is not running.
  return {open_builtin_im(display), true};
}

// The first style of the list the input method offers; composition text is drawn by the
// window through callbacks, when asked for and offered.
XIMStyle choose_style(XIM im, bool with_callbacks) {
  // Answers 0 when the input method offers none of the wanted styles or the query fails.
  // `XGetIMValues` returns null on success and otherwise the name of the argument it could not
  // serve.
  XIMStyles* styles = nullptr;
  if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) != nullptr || styles == nullptr) return 0;
  XIMStyle chosen = 0;
  // In order of preference. Without callbacks the first entry is 0, a placeholder the loop skips,
  // so composing is done without reporting text.
  for (const XIMStyle wanted : {with_callbacks ? XIMPreeditCallbacks | XIMStatusNothing : 0,
                                XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone}) {
    if (wanted == 0) continue;
    for (unsigned short i = 0; i < styles->count_styles && chosen == 0; ++i) {
      if (styles->supported_styles[i] == wanted) chosen = wanted;
    }
    if (chosen != 0) break;
  }
  XFree(styles);
  return chosen;
}

}  // namespace

// May end with no input method, with one or with two; the other methods accept each of these. No
// context has the keys until `set_focus` is called.
InputMethod::InputMethod(Display* display, Window window, MarkedTextChanged marked_text_changed)
    : display_(display), window_(window), state_(std::make_unique<State>()) {
  state_->marked_text_changed = std::move(marked_text_changed);
  std::tie(state_->im, state_->builtin) = open_im(display);
  if (state_->im == nullptr) {
    std::fprintf(stderr, "[tarnel] no X input method; text input falls back to Latin-1 key text\n");
    return;
  }
  XIMCallback destroyed{reinterpret_cast<XPointer>(state_.get()), im_destroyed};
  XSetIMValues(state_->im, XNDestroyCallback, &destroyed, nullptr);
  create_input_context();
  // The built-in context composes in both states, so a second one would only split a sequence
  // between them.
  if (state_->builtin) return;

  state_->compose_im = open_builtin_im(display);
  if (state_->compose_im == nullptr) return;
  if (const XIMStyle style = choose_style(state_->compose_im, false); style != 0) {
    state_->compose_ic = XCreateIC(state_->compose_im, XNInputStyle, style, XNClientWindow, window_, XNFocusWindow,
                                   window_, nullptr);
  }
  if (state_->compose_ic != nullptr) XUnsetICFocus(state_->compose_ic);
}

// Leaves `ic` null when there is no usable style or creation fails; `key_context` then looks to
// the compose context.
void InputMethod::create_input_context() {
  State& state = *state_;
  state.style = choose_style(state.im, true);
  if (state.style == 0) return;
  if ((state.style & XIMPreeditCallbacks) != 0) {
    const auto client = reinterpret_cast<XPointer>(&state);
    XICCallback start{client, preedit_start};
    XICCallback done{client, preedit_done};
    XICCallback draw{client, preedit_draw};
    XICCallback caret{client, preedit_caret};
    // The list holds pointers to the local callback structures, so they must live until
    // `XCreateIC` has returned.
    XVaNestedList preedit = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
                                                XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret, nullptr);
    state.ic = XCreateIC(state.im, XNInputStyle, state.style, XNClientWindow, window_, XNFocusWindow, window_,
                         XNPreeditAttributes, preedit, nullptr);
    XFree(preedit);
  } else {
    state.ic = XCreateIC(state.im, XNInputStyle, state.style, XNClientWindow, window_, XNFocusWindow, window_,
                         nullptr);
  }
  // `set_focus` gives the focus later, when it is known whether the window has the keyboard.
  if (state.ic != nullptr) XUnsetICFocus(state.ic);
}

// Contexts go before the input method they belong to.
InputMethod::~InputMethod() {
  if (state_->compose_ic != nullptr) XDestroyIC(state_->compose_ic);
  if (state_->compose_im != nullptr) XCloseIM(state_->compose_im);
  if (state_->ic != nullptr) XDestroyIC(state_->ic);
  if (state_->im != nullptr) XCloseIM(state_->im);
}

// The union of what both contexts ask for, since either may have the keys later; 0 without
// contexts.
long InputMethod::filter_event_mask() const {
  long mask = 0;
  for (XIC context : {state_->ic, state_->compose_ic}) {
    long context_mask = 0;
    if (context != nullptr) XGetICValues(context, XNFilterEvents, &context_mask, nullptr);
    mask |= context_mask;
  }
  return mask;
}

bool InputMethod::filter(XEvent& event) {
  // `None` lets Xlib use the event's own window. Without an open input method nothing could take
  // the event.
  return (state_->im != nullptr || state_->compose_im != nullptr) && XFilterEvent(&event, None) == True;
}

std::string InputMethod::lookup(XKeyEvent& event) {
  XIC const context = state_->key_context();
  // `XLookupString` gives Latin-1, so each byte is a code point of its own: 0xE9 becomes the two
  // UTF-8 bytes 0xC3 0xA9.
  if (context == nullptr) {
    char buffer[32];
    KeySym keysym = NoSymbol;
    const int length = XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
    std::string text;
    for (int i = 0; i < length; ++i) kestrin_common::append_utf8(text, static_cast<unsigned char>(buffer[i]));
    return text;
  }
  std::string text(64, '\0');
  KeySym keysym = NoSymbol;
  Status status = 0;
  int length = Xutf8LookupString(context, &event, text.data(), static_cast<int>(text.size()), &keysym, &status);
  // On overflow the returned length is the size needed and the text is still to be fetched, so the
  // same event is looked up again with room for it.
  if (status == XBufferOverflow) {
    text.resize(static_cast<std::size_t>(length));
    length = Xutf8LookupString(context, &event, text.data(), static_cast<int>(text.size()), &keysym, &status);
  }
  // The other states carry a keysym alone or nothing, and the buffer then holds no text.
  if (status != XLookupChars && status != XLookupBoth) return {};
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

void InputMethod::set_focus(bool window_focused, bool input_method_on) {
  State& state = *state_;
  // Stored before `key_context` is asked, because that reads it.
  state.input_method_on = input_method_on;
  const auto focus = [](XIC context, bool focused) {
    if (context == nullptr) return;
    if (focused) {
      XSetICFocus(context);
    } else {
      XUnsetICFocus(context);
    }
  };
  XIC const keys = state.key_context();
  // The context losing the keys first, so that only one of them filters them at any time.
  for (XIC context : {state.ic, state.compose_ic}) {
    if (context != keys) focus(context, false);
  }
  // An unfocused window takes the focus from this context too, which leaves neither with the keys.
  focus(keys, window_focused);
}

// Resets both contexts, since a sequence may be pending in either. The stored text is cleared here
// without a report, so the caller has to drop its own copy.
void InputMethod::discard_composition() {
  for (XIC context : {state_->ic, state_->compose_ic}) {
    if (context == nullptr) continue;
    // The reset hands back uncommitted text that the caller owns; it is freed, not committed.
    if (char* const unsent = Xutf8ResetIC(context)) XFree(unsent);
  }
  state_->preedit.clear();
  state_->caret = 0;
}

// Concerns `ic` alone, as the compose context shows no composition text.
void InputMethod::set_spot(int x, int y) {
  if (state_->ic == nullptr) return;
  // `XPoint` holds 16-bit coordinates: clamping turns 70000 into 32767, where a bare cast would
  // wrap to 4464.
  XPoint spot{static_cast<short>(std::clamp(x, SHRT_MIN, SHRT_MAX)), static_cast<short>(std::clamp(y, SHRT_MIN, SHRT_MAX))};
  XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  XSetICValues(state_->ic, XNPreeditAttributes, preedit, nullptr);
  XFree(preedit);
}

}  // namespace tarnel::native::x11
