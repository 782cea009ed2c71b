#!/usr/bin/env python3
"""Prints what has the keyboard focus in one window of a running program, as
a screen reader finds it through AT-SPI: one JSON object {role, name,
states}, the deepest accessible of the frame whose states say "focused"
(the page's control rather than the web view holding it), or {"role": ""}
when none does.

Usage: focused_control.py PID WINDOW_TITLE"""

import sys

from accessible_controls import read_window, states_of, walk


def focused(node, depth):
    states = states_of(node)
    if "focused" not in states:
        return None
    return depth, {"role": node.get_role_name(), "name": node.get_name() or "", "states": states}


def deepest_focused(frame):
    found = walk(frame, focused)
    return max(found, key=lambda entry: entry[0])[1] if found else {"role": "", "name": "", "states": []}


if __name__ == "__main__":
    read_window(sys.argv, deepest_focused)
