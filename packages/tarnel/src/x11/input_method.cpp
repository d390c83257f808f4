#include "tarnel/x11/input_method.h"

#include <X11/Xutil.h>

#include <climits>
#include <cstdio>
#include <cwchar>
#include <string_view>

#include "kestrin_common/utf8.h"
#include "tarnel/text_input.h"

namespace tarnel::native::x11 {

struct InputMethod::State {
  XIM im = nullptr;
  XIC ic = nullptr;
  XIMStyle style = 0;
  MarkedTextChanged marked_text_changed;
  // The composition as the input method draws it, in characters.
  std::u32string preedit;
  std::size_t caret = 0;

  void report_preedit() const {
    std::string text;
    std::uint64_t caret_units = 0;
    for (std::size_t i = 0; i < preedit.size(); ++i) {
      kestrin_common::append_utf8(text, preedit[i]);
      if (i < caret) caret_units += preedit[i] > 0xFFFF ? 2 : 1;
    }
    marked_text_changed(std::move(text), preedit.empty() ? no_location : caret_units, 0);
  }
};

namespace {

std::u32string decode_locale_text(const XIMText& text) {
  std::u32string decoded;
  if (text.encoding_is_wchar) {
    if (text.string.wide_char == nullptr) return decoded;
    for (std::size_t i = 0; i < text.length; ++i) decoded.push_back(static_cast<char32_t>(text.string.wide_char[i]));
    return decoded;
  }
  if (text.string.multi_byte == nullptr) return decoded;
  std::mbstate_t state{};
  std::string_view rest(text.string.multi_byte);
  while (!rest.empty()) {
    wchar_t c = 0;
    const std::size_t used = std::mbrtowc(&c, rest.data(), rest.size(), &state);
    if (used == 0 || used > rest.size()) {
      // Not valid in the locale's encoding: take the byte as Latin-1 and go on.
      decoded.push_back(static_cast<unsigned char>(rest.front()));
      rest.remove_prefix(1);
      state = {};
      continue;
    }
    decoded.push_back(static_cast<char32_t>(c));
    rest.remove_prefix(used);
  }
  return decoded;
}

InputMethod::State& state_of(XPointer client_data) { return *reinterpret_cast<InputMethod::State*>(client_data); }

Bool preedit_start(XIC, XPointer client_data, XPointer) {
  auto& state = state_of(client_data);
  state.preedit.clear();
  state.caret = 0;
  return -1;  // no length limit (the start callback answers a length, not a Bool)
}

Bool preedit_done(XIC, XPointer client_data, XPointer) {
  auto& state = state_of(client_data);
  if (state.preedit.empty()) return True;
  state.preedit.clear();
  state.caret = 0;
  state.report_preedit();
  return True;
}

Bool preedit_draw(XIC, XPointer client_data, XPointer call_data) {
  auto& state = state_of(client_data);
  const auto& draw = *reinterpret_cast<XIMPreeditDrawCallbackStruct*>(call_data);
  const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(std::max(draw.chg_first, 0)), state.preedit.size());
  const std::size_t length =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(draw.chg_length, 0)), state.preedit.size() - first);
  const std::u32string inserted = draw.text != nullptr ? decode_locale_text(*draw.text) : std::u32string();
  state.preedit.replace(first, length, inserted);
  state.caret = std::min<std::size_t>(static_cast<std::size_t>(std::max(draw.caret, 0)), state.preedit.size());
  state.report_preedit();
  return True;
}

Bool preedit_caret(XIC, XPointer client_data, XPointer call_data) {
  auto& state = state_of(client_data);
  const auto& caret = *reinterpret_cast<XIMPreeditCaretCallbackStruct*>(call_data);
  if (caret.direction != XIMAbsolutePosition) return True;
  state.caret = std::min<std::size_t>(static_cast<std::size_t>(std::max(caret.position, 0)), state.preedit.size());
  state.report_preedit();
  return True;
}

// The input method server went away: its handles are dead.
void im_destroyed(XIM, XPointer client_data, XPointer) {
  auto& state = state_of(client_data);
  state.ic = nullptr;
  state.im = nullptr;
}

XIM open_im(Display* display) {
  if (XSetLocaleModifiers("") != nullptr) {
    if (XIM im = XOpenIM(display, nullptr, nullptr, nullptr)) return im;
  }
  // XMODIFIERS names an input method that is not running.
  if (XSetLocaleModifiers("@im=none") != nullptr) {
    if (XIM im = XOpenIM(display, nullptr, nullptr, nullptr)) return im;
  }
  return nullptr;
}

XIMStyle choose_style(XIM im) {
  XIMStyles* styles = nullptr;
  if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) != nullptr || styles == nullptr) return 0;
  XIMStyle chosen = 0;
  for (const XIMStyle wanted : {XIMPreeditCallbacks | XIMStatusNothing, XIMPreeditNothing | XIMStatusNothing,
                                XIMPreeditNone | XIMStatusNone}) {
    for (unsigned short i = 0; i < styles->count_styles && chosen == 0; ++i) {
      if (styles->supported_styles[i] == wanted) chosen = wanted;
    }
    if (chosen != 0) break;
  }
  XFree(styles);
  return chosen;
}

}  // namespace

InputMethod::InputMethod(Display* display, Window window, MarkedTextChanged marked_text_changed)
    : display_(display), window_(window), state_(std::make_unique<State>()) {
  state_->marked_text_changed = std::move(marked_text_changed);
  state_->im = open_im(display);
  if (state_->im == nullptr) {
    std::fprintf(stderr, "[tarnel] no X input method; text input falls back to Latin-1 key text\n");
    return;
  }
  XIMCallback destroyed{reinterpret_cast<XPointer>(state_.get()), im_destroyed};
  XSetIMValues(state_->im, XNDestroyCallback, &destroyed, nullptr);
  create_context();
}

void InputMethod::create_context() {
  State& state = *state_;
  state.style = choose_style(state.im);
  if (state.style == 0) return;
  if ((state.style & XIMPreeditCallbacks) != 0) {
    const auto client = reinterpret_cast<XPointer>(&state);
    XICCallback start{client, preedit_start};
    XICCallback done{client, preedit_done};
    XICCallback draw{client, preedit_draw};
    XICCallback caret{client, preedit_caret};
    XVaNestedList preedit = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
                                                XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret, nullptr);
    state.ic = XCreateIC(state.im, XNInputStyle, state.style, XNClientWindow, window_, XNFocusWindow, window_,
                         XNPreeditAttributes, preedit, nullptr);
    XFree(preedit);
  } else {
    state.ic = XCreateIC(state.im, XNInputStyle, state.style, XNClientWindow, window_, XNFocusWindow, window_,
                         nullptr);
  }
  if (state.ic != nullptr) XUnsetICFocus(state.ic);
}

InputMethod::~InputMethod() {
  if (state_->ic != nullptr) XDestroyIC(state_->ic);
  if (state_->im != nullptr) XCloseIM(state_->im);
}

long InputMethod::filter_event_mask() const {
  long mask = 0;
  if (state_->ic != nullptr) XGetICValues(state_->ic, XNFilterEvents, &mask, nullptr);
  return mask;
}

bool InputMethod::filter(XEvent& event) { return state_->im != nullptr && XFilterEvent(&event, None) == True; }

std::string InputMethod::lookup(XKeyEvent& event) {
  if (state_->ic == nullptr) {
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
  int length = Xutf8LookupString(state_->ic, &event, text.data(), static_cast<int>(text.size()), &keysym, &status);
  if (status == XBufferOverflow) {
    text.resize(static_cast<std::size_t>(length));
    length = Xutf8LookupString(state_->ic, &event, text.data(), static_cast<int>(text.size()), &keysym, &status);
  }
  if (status != XLookupChars && status != XLookupBoth) return {};
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

void InputMethod::set_focus(bool focused) {
  if (state_->ic == nullptr) return;
  if (focused) {
    XSetICFocus(state_->ic);
  } else {
    XUnsetICFocus(state_->ic);
  }
}

void InputMethod::discard_composition() {
  if (state_->ic == nullptr) return;
  if (char* const unsent = Xutf8ResetIC(state_->ic)) XFree(unsent);
  state_->preedit.clear();
  state_->caret = 0;
}

void InputMethod::set_spot(int x, int y) {
  if (state_->ic == nullptr) return;
  XPoint spot{static_cast<short>(std::clamp(x, SHRT_MIN, SHRT_MAX)), static_cast<short>(std::clamp(y, SHRT_MIN, SHRT_MAX))};
  XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  XSetICValues(state_->ic, XNPreeditAttributes, preedit, nullptr);
  XFree(preedit);
}

}  // namespace tarnel::native::x11
