#!/usr/bin/env python3
"""Prints the controls that a screen reader finds in one window of a running
program, read through AT-SPI: one JSON array of {role, name, description,
states}, in tree order.

Usage: accessible_controls.py PID WINDOW_ROLE_OR_TITLE

The program is found by its process id; its frame by the title. The web
view's content lives in WebKit's web process and is reached through the
view's embedded accessible, as a screen reader reaches it."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The roles a user acts on, by their AT-SPI names.
CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "combo box", "entry",
    "password text", "spin button", "link", "menu item", "page tab", "list item", "switch",
    "slider", "text", "option", "list box",
}
# A tree deeper or larger than this is a loop or a broken page.
MAX_DEPTH = 80
MAX_NODES = 20000

# A busy web process (a sanitizer build on a loaded machine) answers later
# than AT-SPI's default 0.8 s; a call that timed out would leave its part of
# the tree unread and the reader would see another control focused.
Atspi.set_timeout(30_000, 60_000)


def states_of(node):
    states = node.get_state_set()
    return sorted(Atspi.StateType(s).value_nick for s in states.get_states())


def find_app(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find_frame(app, title):
    for i in range(app.get_child_count()):
        frame = app.get_child_at_index(i)
        if frame is not None and frame.get_name() == title and "showing" in states_of(frame):
            return frame
    return None


def walk(root, read_node):
    """What read_node(node, depth) answers for each accessible of the tree,
    in tree order, leaving out None."""
    found = []
    stack = [(root, 0)]
    seen = 0
    while stack:
        node, depth = stack.pop()
        seen += 1
        if seen > MAX_NODES or depth > MAX_DEPTH:
            raise RuntimeError("accessible tree too large")
        try:
            result = read_node(node, depth)
            children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
        except GLib.Error:
            continue  # gone while we read it: the page redrew that part
        if result is not None:
            found.append(result)
        stack.extend((child, depth + 1) for child in reversed(children) if child is not None)
    return found


def read(node, _depth):
    role = node.get_role_name()
    states = states_of(node)
    if role not in CONTROL_ROLES or "showing" not in states:
        return None
    return {
        "role": role,
        "name": node.get_name() or "",
        "description": node.get_description() or "",
        "states": states,
    }


def frame_of_args(argv):
    """The frame that PID and WINDOW_TITLE name; None, once the error is
    printed, when the program shows none."""
    pid, title = int(argv[1]), argv[2]
    app = find_app(pid)
    frame = find_frame(app, title) if app is not None else None
    if frame is None:
        print(json.dumps({"error": f"no showing frame {title!r} of process {pid}"}))
    return frame


def main():
    frame = frame_of_args(sys.argv)
    if frame is None:
        return 1
    print(json.dumps(walk(frame, read)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
