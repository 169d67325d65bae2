"""The README's Python examples run and hold."""

import os
import re

import pytest


def test_readme_examples_run(capsys):
    header = os.environ.get("PELMAP_HEADER") or os.path.join(
        os.path.dirname(__file__), "..", "..", "include", "pelmap.h")
    readme = os.path.join(os.path.dirname(header), "..", "README.md")
    if not os.path.exists(readme):
        pytest.skip("no README.md beside the tests")
    with open(readme) as f:
        blocks = re.findall(r"```python\n(.*?)```", f.read(), re.S)
    assert blocks
    for code in blocks:
        exec(compile(code, "README.md", "exec"), {})
    assert "hit at" in capsys.readouterr().out
