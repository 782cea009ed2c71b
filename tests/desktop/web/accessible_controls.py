#!/usr/bin/env python3
"""Prints the controls that a screen reader finds in one window of a running
program, read through AT-SPI: one JSON array of {role, name, description,
states}, in tree order.

Usage: accessible_controls.py PID WINDOW_ROLE_OR_TITLE

The program is found by its process id; its frame by the title. The web
view's content lives in WebKit's web process and is reached through the
view's embedded accessible, as a screen reader reaches it."""

import json
import os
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
# Subtrees asked again of the program in one reading.
MAX_REFRESHES = 8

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


def children_of(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def walk(root, read_node):
    """What read_node(node, depth) answers for each accessible of the tree,
    in tree order, leaving out None.

    A child that cannot be read is most often one that AT-SPI's cache still
    lists after a redraw removed it: its parent's children are asked again
    of the program itself. A tree still unreadable then fails the reading,
    for leaving a subtree out would answer a partial tree (a focused control
    missing, say) as if it were the window."""
    found = []
    seen = 0
    refreshes = 0

    def visit(node, depth):
        nonlocal seen, refreshes
        seen += 1
        if seen > MAX_NODES or depth > MAX_DEPTH:
            raise RuntimeError("accessible tree too large")
        result = read_node(node, depth)
        if result is not None:
            found.append(result)
        children = children_of(node)
        mark = len(found)
        try:
            for child in children:
                if child is not None:
                    visit(child, depth + 1)
        except GLib.Error:
            if refreshes >= MAX_REFRESHES:
                raise
            refreshes += 1
            del found[mark:]
            node.clear_cache()
            for child in children_of(node):
                if child is not None:
                    visit(child, depth + 1)

    try:
        visit(root, 0)
    except GLib.Error as error:
        raise RuntimeError(f"the tree could not be read: {error.message}") from error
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


def read_frame_of(pid, title, read_frame):
    """read_frame(frame) of the frame that PID and TITLE name, or {"error"}
    when it cannot be read; with whether it could be."""
    try:
        app = find_app(pid)
        if app is not None:
            # What this process holds of the program's tree may be from an
            # earlier reading: each reading asks the program afresh.
            app.clear_cache()
        frame = find_frame(app, title) if app is not None else None
        if frame is None:
            return {"error": f"no showing frame {title!r} of process {pid}"}, False
        return read_frame(frame), True
    except (GLib.Error, RuntimeError) as error:
        return {"error": str(error)}, False


def read_window(argv, read_frame):
    """Prints read_frame(frame) of the frame that PID and WINDOW_TITLE name,
    or {"error"} when it cannot be read, and ends the process at once: a
    reader left to tear its AT-SPI connections down can hang on a web
    process that dropped one, and the program waits for its end."""
    answer, read = read_frame_of(int(argv[1]), argv[2], read_frame)
    print(json.dumps(answer), flush=True)
    os._exit(0 if read else 1)


def serve(argv, readers):
    """Answers readings one after another, for the program that PID names:
    each line of input is KIND, a tab and a window title, KIND naming one of
    `readers`; each answer is one line of JSON. Ends at the end of its input,
    at once, as read_window does."""
    pid = int(argv[1])
    context = GLib.MainContext.default()
    for line in sys.stdin:
        # The events that arrived meanwhile, so that none piles up unread.
        while context.pending():
            context.iteration(False)
        kind, _, title = line.rstrip("\n").partition("\t")
        reader = readers.get(kind)
        if reader is None:
            answer = {"error": f"no reading {kind!r}"}
        else:
            answer, _ = read_frame_of(pid, title, reader)
        print(json.dumps(answer), flush=True)
    os._exit(0)


if __name__ == "__main__":
    read_window(sys.argv, lambda frame: walk(frame, read))
