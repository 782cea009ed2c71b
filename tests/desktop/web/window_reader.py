#!/usr/bin/env python3
"""Answers readings of one running program's windows through AT-SPI, one
after another, so that a test program starts one reader (Python and its
bindings take longer to load than a reading takes) instead of one for each.

Usage: window_reader.py PID
Each line of input is KIND, a tab and a window title; KIND is "controls"
(what accessible_controls.py prints) or "focused" (what focused_control.py
prints). Each answer is one line of JSON."""

import sys

from accessible_controls import read, serve, walk
from focused_control import deepest_focused

if __name__ == "__main__":
    serve(sys.argv, {"controls": lambda frame: walk(frame, read), "focused": deepest_focused})
