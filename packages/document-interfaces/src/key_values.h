/*
 * Holds two lists that take a macro X and apply it to each name, so that one list can produce both
 * an enum and its table of strings. The events header expands them into the enumerators of
 * NamedKey and Code, and the events source expands them again into name tables. An entry's
 * position is therefore both its enumerator value and its table index: in the first list
 * Unidentified is 0, Alt is 1 and Enter is 15. Inserting or moving an entry renumbers those after
 * it, consistently in enum and table once everything is rebuilt, but numeric values kept elsewhere
 * would change meaning.
 */
#pragma once

// The named key values and the physical key code values of the W3C UI Events specifications
// ("UI Events KeyboardEvent key Values" and "code Values"), one entry per value, in their order.

#define BRASTEL_NAMED_KEYS(X)                                                                                  \
  X(Unidentified)                                                                                              \
  X(Alt) X(AltGraph) X(CapsLock) X(Control) X(Fn) X(FnLock) X(Meta) X(NumLock) X(ScrollLock) X(Shift)          \
  X(Symbol) X(SymbolLock) X(Hyper) X(Super)                                                                    \
  X(Enter) X(Tab)                                                                                              \
  X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp) X(End) X(Home) X(PageDown) X(PageUp)                      \
  X(Backspace) X(Clear) X(Copy) X(CrSel) X(Cut) X(Delete) X(EraseEof) X(ExSel) X(Insert) X(Paste) X(Redo)      \
  X(Undo)                                                                                                      \
  X(Accept) X(Again) X(Attn) X(Cancel) X(ContextMenu) X(Escape) X(Execute) X(Find) X(Help) X(Pause) X(Play)    \
  X(Props) X(Select) X(ZoomIn) X(ZoomOut)                                                                      \
  X(BrightnessDown) X(BrightnessUp) X(Eject) X(LogOff) X(Power) X(PowerOff) X(PrintScreen) X(Hibernate)        \
  X(Standby) X(WakeUp)                                                                                         \
  X(AllCandidates) X(Alphanumeric) X(CodeInput) X(Compose) X(Convert) X(Dead) X(FinalMode) X(GroupFirst)       \
  X(GroupLast) X(GroupNext) X(GroupPrevious) X(ModeChange) X(NextCandidate) X(NonConvert)                      \
  X(PreviousCandidate) X(Process) X(SingleCandidate) X(HangulMode) X(HanjaMode) X(JunjaMode) X(Eisu)           \
  X(Hankaku) X(Hiragana) X(HiraganaKatakana) X(KanaMode) X(KanjiMode) X(Katakana) X(Romaji) X(Zenkaku)         \
  X(ZenkakuHankaku)                                                                                            \
  X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13) X(F14) X(F15) X(F16)       \
  X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24) X(Soft1) X(Soft2) X(Soft3) X(Soft4)                 \
  X(ChannelDown) X(ChannelUp) X(Close) X(MailForward) X(MailReply) X(MailSend) X(MediaClose)                   \
  X(MediaFastForward) X(MediaPause) X(MediaPlay) X(MediaPlayPause) X(MediaRecord) X(MediaRewind) X(MediaStop)  \
  X(MediaTrackNext) X(MediaTrackPrevious) X(New) X(Open) X(Print) X(Save) X(SpellCheck)                        \
  X(AudioBalanceLeft) X(AudioBalanceRight) X(AudioBassBoostDown) X(AudioBassBoostToggle)                       \
  X(AudioBassBoostUp) X(AudioFaderFront) X(AudioFaderRear) X(AudioSurroundModeNext) X(AudioTrebleDown)         \
  X(AudioTrebleUp) X(AudioVolumeDown) X(AudioVolumeUp) X(AudioVolumeMute) X(MicrophoneToggle)                  \
  X(MicrophoneVolumeDown) X(MicrophoneVolumeUp) X(MicrophoneVolumeMute)                                        \
  X(LaunchCalculator) X(LaunchCalendar) X(LaunchContacts) X(LaunchMail) X(LaunchMediaPlayer)                   \
  X(LaunchMusicPlayer) X(LaunchMyComputer) X(LaunchPhone) X(LaunchScreenSaver) X(LaunchSpreadsheet)            \
  X(LaunchWebBrowser) X(LaunchWebCam) X(LaunchWordProcessor) X(LaunchApplication1) X(LaunchApplication2)       \
  X(BrowserBack) X(BrowserFavorites) X(BrowserForward) X(BrowserHome) X(BrowserRefresh) X(BrowserSearch)       \
  X(BrowserStop)

// Names physical keys, so left and right modifiers are separate entries, unlike the single Shift
// or Control of the other list. Names such as Enter occur in both lists without clashing because
// each list fills its own enum class, and their values differ: Enter is 15 as a NamedKey but 58 as
// a Code. Here Digit0 to Digit9 are 6 to 15 and KeyA to KeyZ are 20 to 45. A name repeated within
// one list would not compile. Unidentified must stay, since BrastelKeyEvent uses it as the default
// code. Each line but the last needs its trailing backslash, and a line comment inside would
// swallow the entries after it.
#define BRASTEL_KEY_CODES(X)                                                                                   \
  X(Unidentified)                                                                                              \
  X(Backquote) X(Backslash) X(BracketLeft) X(BracketRight) X(Comma) X(Digit0) X(Digit1) X(Digit2) X(Digit3)    \
  X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9) X(Equal) X(IntlBackslash) X(IntlRo) X(IntlYen)   \
  X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI) X(KeyJ) X(KeyK) X(KeyL) X(KeyM)      \
  X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ)      \
  X(Minus) X(Period) X(Quote) X(Semicolon) X(Slash)                                                            \
  X(AltLeft) X(AltRight) X(Backspace) X(CapsLock) X(ContextMenu) X(ControlLeft) X(ControlRight) X(Enter)       \
  X(MetaLeft) X(MetaRight) X(ShiftLeft) X(ShiftRight) X(Space) X(Tab)                                          \
  X(Convert) X(KanaMode) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5) X(NonConvert)                            \
  X(Delete) X(End) X(Help) X(Home) X(Insert) X(PageDown) X(PageUp)                                             \
  X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp)                                                           \
  X(NumLock) X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7)           \
  X(Numpad8) X(Numpad9) X(NumpadAdd) X(NumpadBackspace) X(NumpadClear) X(NumpadClearEntry) X(NumpadComma)      \
  X(NumpadDecimal) X(NumpadDivide) X(NumpadEnter) X(NumpadEqual) X(NumpadHash) X(NumpadMemoryAdd)              \
  X(NumpadMemoryClear) X(NumpadMemoryRecall) X(NumpadMemoryStore) X(NumpadMemorySubtract) X(NumpadMultiply)    \
  X(NumpadParenLeft) X(NumpadParenRight) X(NumpadStar) X(NumpadSubtract)                                       \
  X(Escape) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13) X(F14) X(F15)    \
  X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24) X(Fn) X(FnLock) X(PrintScreen) X(ScrollLock)  \
  X(Pause)                                                                                                     \
  X(BrowserBack) X(BrowserFavorites) X(BrowserForward) X(BrowserHome) X(BrowserRefresh) X(BrowserSearch)       \
  X(BrowserStop) X(Eject) X(LaunchApp1) X(LaunchApp2) X(LaunchMail) X(MediaPlayPause) X(MediaSelect)           \
  X(MediaStop) X(MediaTrackNext) X(MediaTrackPrevious) X(Power) X(Sleep) X(AudioVolumeDown)                    \
  X(AudioVolumeMute) X(AudioVolumeUp) X(WakeUp)
