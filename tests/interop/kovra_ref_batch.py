#!/usr/bin/env python3
"""Runs kovra_ref.py's command line once for each archive named on standard input (one name a
line), all in one interpreter, and prints each exit code on a line of its own. The differential
test checks many changed copies of one archive this way instead of starting Python for each.

Arguments: the path of kovra_ref.py, then its command line with {} where the archive's name goes.
"""

import contextlib
import importlib.util
import io
import sys


def main():
    sys.dont_write_bytecode = True  # no __pycache__ beside the shipped reader
    source = importlib.util.spec_from_file_location('kovra_ref', sys.argv[1])
    reader = importlib.util.module_from_spec(source)
    source.loader.exec_module(reader)
    template = sys.argv[2:]
    for name in sys.stdin.read().splitlines():
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
            try:
                code = reader.main([name if arg == '{}' else arg for arg in template])
            except SystemExit as stop:
                code = stop.code
        print(code, flush=True)


if __name__ == '__main__':
    main()
