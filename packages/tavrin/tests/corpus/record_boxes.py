#!/usr/bin/env python3
"""Records the boxes that headless Chromium gives the corpus cases.

Every element with an id in cases/*.html (boxes) and text-cases/*.html (text, laid out only through
the document engine) is measured with getBoundingClientRect in an 800 x 600 viewport: the border
box of a box, the union of the line fragments of an inline element. The boxes are written to
expected_boxes.txt, one line per element:
    <case> <id> <x> <y> <width> <height>
Run it by hand after adding or changing a case (it needs Debian's chromium package); the tests only
read the committed output. With case names as arguments only those cases are measured again and the
others keep their recorded lines.
"""

import html.parser
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
MEASURE = """
<script>
const boxes = [];
for (const el of document.querySelectorAll('[id]')) {
  const r = el.getBoundingClientRect();
  boxes.push([el.id, r.x, r.y, r.width, r.height].join(' '));
}
const out = document.createElement('pre');
out.id = '__boxes';
out.textContent = boxes.join('\\n');
document.documentElement.appendChild(out);
</script>
"""


class BoxesReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.inside = False
        self.text = []

    def handle_starttag(self, tag, attrs):
        if tag == 'pre' and ('id', '__boxes') in attrs:
            self.inside = True

    def handle_endtag(self, tag):
        if tag == 'pre':
            self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.text.append(data)


def run_in_chromium(case: pathlib.Path, script: str) -> list[str]:
    """Loads the case with `script` before </body> and returns the lines it put in <pre id=__boxes>."""
    source = case.read_text().replace('</body>', script + '</body>')
    with tempfile.TemporaryDirectory() as tmp:
        page = pathlib.Path(tmp) / case.name
        page.write_text(source)
        dom = subprocess.run(
            ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync', '--hide-scrollbars',
             '--window-size=800,600', '--user-data-dir=' + str(pathlib.Path(tmp) / 'profile'),
             '--dump-dom', page.as_uri()],
            check=True, capture_output=True, text=True).stdout
    reader = BoxesReader()
    reader.feed(dom)
    lines = ''.join(reader.text).strip().splitlines()
    if not lines:
        sys.exit(f'{case.name}: nothing recorded')
    return [f'{case.stem} {line}' for line in lines if not line.startswith('__boxes')]


def measure(case: pathlib.Path) -> list[str]:
    return run_in_chromium(case, MEASURE)


def case_files() -> list[pathlib.Path]:
    return sorted(list((HERE / 'cases').glob('*.html')) + list((HERE / 'text-cases').glob('*.html')),
                  key=lambda p: p.name)


def main() -> None:
    only = set(sys.argv[1:])
    expected = HERE / 'expected_boxes.txt'
    kept = {}
    if only and expected.exists():
        for line in expected.read_text().splitlines():
            kept.setdefault(line.split(' ', 1)[0], []).append(line)
    out = []
    for case in case_files():
        if only and case.stem not in only:
            out.extend(kept.get(case.stem, []))
        else:
            out.extend(measure(case))
    expected.write_text('\n'.join(out) + '\n')
    print(f'{len(out)} boxes recorded')


if __name__ == '__main__':
    main()
