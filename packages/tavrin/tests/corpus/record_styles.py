#!/usr/bin/env python3
"""Records the computed values headless Chromium gives the style cases.

Every element of style-cases/*.html with an id and a data-props attribute (property names separated
by spaces) is asked getComputedStyle(el).getPropertyValue(name) for each of its properties. The
values are written to expected_styles.txt, one line per value:
    <case> <id> <property>: <value>
Run it by hand after adding or changing a case (it needs Debian's chromium package); the tests only
read the committed output.
"""

import pathlib

from record_boxes import run_in_chromium

HERE = pathlib.Path(__file__).resolve().parent
RECORD = """
<script>
const lines = [];
for (const el of document.querySelectorAll('[id][data-props]')) {
  const style = getComputedStyle(el);
  for (const name of el.dataset.props.split(/\\s+/).filter(Boolean)) {
    lines.push(el.id + ' ' + name + ': ' + style.getPropertyValue(name));
  }
}
const out = document.createElement('pre');
out.id = '__boxes';
out.textContent = lines.join('\\n');
document.documentElement.appendChild(out);
</script>
"""


def main() -> None:
    out = []
    for case in sorted((HERE / 'style-cases').glob('*.html')):
        out.extend(run_in_chromium(case, RECORD))
    (HERE / 'expected_styles.txt').write_text('\n'.join(out) + '\n')
    print(f'{len(out)} values recorded')


if __name__ == '__main__':
    main()
