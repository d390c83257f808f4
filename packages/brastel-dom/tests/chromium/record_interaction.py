#!/usr/bin/env python3
"""Prints the event sequences that headless Chromium (Debian's `chromium`) gives for the pages of
the interaction tests, whose expected sequences were taken from its output.

The pages are driven through the DevTools protocol over a pipe (--remote-debugging-pipe), with
real mouse presses and input-method compositions; the page logs every focus, activation and value
event with its target's id (an input event with the control's value or checked state).

    python3 packages/brastel-dom/tests/chromium/record_interaction.py
"""
import json
import os
import subprocess
import tempfile
import time

LOGGER = """
window.log = [];
for (const kind of ['mousedown', 'mouseup', 'click', 'focus', 'blur', 'focusin', 'focusout', 'input', 'change']) {
  document.addEventListener(kind, e => {
    const t = e.target;
    let line = kind + ' ' + (t.id || t.nodeName);
    if (kind == 'input') line += ' ' + JSON.stringify(t.type == 'checkbox' || t.type == 'radio' ? String(t.checked) : t.value);
    log.push(line);
  }, true);
}
"""


class Chromium:
    def __init__(self):
        to_chromium, self._commands = os.pipe()
        self._answers, from_chromium = os.pipe()

        def on_fds_3_and_4():
            commands, answers = os.dup(to_chromium), os.dup(from_chromium)
            os.dup2(commands, 3)
            os.dup2(answers, 4)

        self._profile = tempfile.TemporaryDirectory()
        self._process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + self._profile.name, "--remote-debugging-pipe", "about:blank"],
            preexec_fn=on_fds_3_and_4, close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chromium)
        os.close(from_chromium)
        self._pending = b""
        self._next_id = 0
        self._session = None

    def close(self):
        self._process.kill()
        self._process.wait()
        self._profile.cleanup()

    def _message(self):
        while b"\0" not in self._pending:
            chunk = os.read(self._answers, 65536)
            if not chunk:
                raise EOFError("chromium closed its pipe")
            self._pending += chunk
        message, self._pending = self._pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, in_page=True):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if in_page and self._session:
            message["sessionId"] = self._session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._message()
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise RuntimeError(answer["error"])
                return answer.get("result")

    def open(self, body):
        page = [t for t in self.call("Target.getTargets", in_page=False)["targetInfos"] if t["type"] == "page"][0]
        self._session = self.call("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True},
                                  in_page=False)["sessionId"]
        self.call("Page.navigate", {"url": "data:text/html,<body style='margin:0'>" + body})
        time.sleep(0.5)
        self.js(LOGGER)

    def js(self, expression):
        return self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})["result"].get("value")

    def take_log(self):
        return self.js("log.splice(0)")

    def click(self, element_id, at_left):
        x, y = self.js(f"""(() => {{ const r = document.getElementById('{element_id}').getBoundingClientRect();
                              return [{'r.x + 3' if at_left else 'r.x + r.width / 2'}, r.y + r.height / 2]; }})()""")
        for kind, buttons in (("mouseMoved", 0), ("mousePressed", 1), ("mouseReleased", 0)):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "none" if kind == "mouseMoved" else "left",
                                                   "buttons": buttons, "clickCount": 0 if kind == "mouseMoved" else 1})

    def key(self, key, code, virtual_key):
        for kind in ("rawKeyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": virtual_key})


def labels_and_radios(chromium):
    chromium.open("""<label id=lt for=t>Name</label> <input id=t><br>
        <label id=lc>Agree <input id=c type=checkbox></label><br>
        <label id=lr for=r2>Second</label> <input id=r1 type=radio name=g checked><input id=r2 type=radio name=g><br>
        <label id=lv>Volume <input id=v type=range></label><br>
        <label id=ld for=d>Off</label> <input id=d disabled>""")
    for press in ["lt", "lc", "lr", "lr", "lv", "ld", "r1", "r1"]:
        chromium.click(press, at_left=press.startswith("l"))
        print(press, chromium.take_log(), "focus:", chromium.js("document.activeElement.id"))


def compositions(chromium):
    chromium.open("<input id=t value=hello>")
    chromium.js("document.getElementById('t').focus(); document.getElementById('t').setSelectionRange(5, 5)")
    chromium.take_log()
    steps = [("preedit", "wo", 2), ("preedit", "world", 5), ("preedit", "world", 3), ("commit", "world", 0),
             ("preedit", "xy", 2), ("preedit", "", 0)]
    for kind, text, cursor in steps:
        if kind == "preedit":
            chromium.call("Input.imeSetComposition", {"text": text, "selectionStart": cursor, "selectionEnd": cursor})
        else:
            chromium.call("Input.insertText", {"text": text})
        print(kind, repr(text), cursor, chromium.take_log())


def deletions(chromium):
    chromium.open("<input id=empty><input id=t value=ab>")
    chromium.js("document.getElementById('empty').focus()")
    chromium.take_log()
    for name, code in (("Backspace", 8), ("Delete", 46)):
        chromium.key(name, name, code)
        print("empty", name, chromium.take_log())
    chromium.js("document.getElementById('t').focus(); document.getElementById('t').setSelectionRange(2, 2)")
    chromium.take_log()
    for name, code in (("Delete", 46), ("Backspace", 8)):
        chromium.key(name, name, code)
        print("t", name, chromium.take_log())


if __name__ == "__main__":
    chromium = Chromium()
    try:
        for record in (labels_and_radios, compositions, deletions):
            print("--", record.__name__)
            record(chromium)
    finally:
        chromium.close()
