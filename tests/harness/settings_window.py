#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Drives duskwarden-settings through its accessibility tree (AT-SPI) and the real keyboard
# (xdotool), as a person clicks and types, and prints what it sees for the test to check.
#
#   settings_window.py PROGRAM INSTANCES STEP...
#
# Each STEP is "N:VERB ARG" (N the window, from 1), optionally followed by "=>LINE": after the
# step, LINE must appear as a whole line of the settings file ($SETTINGS_FILE) within 10 s.
#   click NAME       the control named NAME is activated (its first action, as a click does)
#   set NAME TEXT    Tab until NAME has the focus, select all, type TEXT, Tab away
#   labels           prints "label: TEXT" for every text the window shows
#   tabs N           presses Tab N times, printing "focus: NAME" for each control reached
#                    (with KEYS=mutter in the environment, through GNOME Shell's remote desktop)
#   shots            two screenshots 1.5 s apart: prints "diff: X Y W H" (the box of the pixels
#                    that differ, X window coordinates), "preview: X Y W H" (the accessibility
#                    tree's) and "margin: W H" (how much larger the X window is than the tree's)
#   wait S           waits S seconds
#   try              clicks "Try It Now", waits for the saver, presses a key, waits for the window
# Exit status 0 when every step was done, 1 with a "FAIL: ..." line otherwise.
import os
import struct
import subprocess
import sys
import time

import pyatspi

PROGRAM = sys.argv[1]
INSTANCES = int(sys.argv[2])
STEPS = sys.argv[3:]
SETTINGS = os.environ.get("SETTINGS_FILE", "")
procs = []


def fail(why):
    print("FAIL: " + why, flush=True)
    for p in procs:
        p.terminate()
    sys.exit(1)


def eventually(ok, seconds=10.0, step=0.1):
    end = time.time() + seconds
    while True:
        v = ok()
        if v or time.time() > end:
            return v
        time.sleep(step)


def app_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        try:
            if a is not None and a.get_process_id() == pid:
                return a
        except Exception:
            pass
    return None


def walk(node):
    yield node
    for i in range(node.childCount):
        c = node.getChildAtIndex(i)
        if c is not None:
            yield from walk(c)


def showing(node):
    s = node.getState()
    return s.contains(pyatspi.STATE_SHOWING) or s.contains(pyatspi.STATE_VISIBLE)


# Every call on a node is a round trip to the window, so the tree is read once (again only
# when a name is not found in it) and focus is looked for among the nodes that can take it.
trees = {}


def tree(app, fresh=False):
    key = app.get_process_id()
    if fresh or key not in trees:
        trees[key] = [(n, n.name, n.getRole()) for n in walk(app)]
    return trees[key]


# The window names its controls itself; a row may carry its control's name too (newer
# libadwaita names a row by its title), so a control is taken before anything else so named.
def find(app, name):
    for fresh in (False, True):
        named = [(n, role) for n, nm, role in tree(app, fresh) if nm == name and showing(n)]
        for n, role in named:
            if role in CONTROLS:
                return n
        if named:
            return named[0][0]
    return None


def button(app, name):
    for n, nm, role in tree(app):
        if role == pyatspi.ROLE_PUSH_BUTTON and nm and nm.startswith(name):
            return n
    return None


CONTROLS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_SPIN_BUTTON,
            pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_RADIO_BUTTON}
FOCUSABLE = CONTROLS | {pyatspi.ROLE_LIST_ITEM}


def focused(app):
    for n, nm, role in tree(app):
        if (role in FOCUSABLE or nm) and n.getState().contains(pyatspi.STATE_FOCUSED):
            return n
    return None


def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout.strip()


# On GNOME Shell (Wayland; KEYS=mutter) keys go through the Shell's remote desktop service, as
# a keyboard's do: a session of the driver's own on the session bus.
KEYSYMS = {"Tab": 0xff09, "space": 0x20}
mutter = None


def press(name):
    global mutter
    if os.environ.get("KEYS") != "mutter":
        xdo("key", name)
        return
    from gi.repository import Gio, GLib
    if mutter is None:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        path = bus.call_sync("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                             "CreateSession", None, GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        mutter = Gio.DBusProxy.new_sync(bus, Gio.DBusProxyFlags.NONE, None, "org.gnome.Mutter.RemoteDesktop", path,
                                        "org.gnome.Mutter.RemoteDesktop.Session", None)
        mutter.call_sync("Start", None, Gio.DBusCallFlags.NONE, 10000, None)
    for down in (True, False):
        mutter.call_sync("NotifyKeyboardKeysym", GLib.Variant("(ub)", (KEYSYMS[name], down)), Gio.DBusCallFlags.NONE, 10000, None)


def window_id(pid):
    ids = xdo("search", "--onlyvisible", "--pid", str(pid)).split()
    return ids[-1] if ids else ""


def focus_window(k):
    if os.environ.get("KEYS") == "mutter":
        return ""  # the Shell gives the new window the focus; nothing may take it from outside
    wid = eventually(lambda: window_id(procs[k].pid))
    if not wid:
        fail("no X window for window %d" % (k + 1))
    xdo("windowfocus", "--sync", wid)
    return wid


def file_lines():
    try:
        with open(SETTINGS) as f:
            return [l.rstrip("\n") for l in f]
    except OSError:
        return []


def xwd(wid):
    raw = subprocess.run(["xwd", "-silent", "-id", wid], capture_output=True, timeout=20).stdout
    h = struct.unpack(">25I", raw[:100])
    header, width, height, bpl, ncolors = h[0], h[4], h[5], h[12], h[19]
    data = raw[header + 12 * ncolors:]
    return width, height, [data[y * bpl:y * bpl + width * 4] for y in range(height)]


def tab_to(app, k, name):
    focus_window(k)
    for _ in range(80):
        f = focused(app)
        if f is not None and f.name == name:
            return
        press("Tab")
        time.sleep(0.15)
    fail("Tab never reached " + name)


def step(app, k, verb, arg):
    if verb == "click":
        n = eventually(lambda: find(app, arg))
        if not n:
            fail("no control named " + arg)
        if not n.getState().contains(pyatspi.STATE_SENSITIVE):
            print("insensitive: " + arg, flush=True)
            return
        try:
            actions = n.queryAction().nActions
        except NotImplementedError:
            actions = 0
        if actions > 0:
            n.queryAction().doAction(0)
        else:
            # GTK offers no action for some controls (check buttons): the keyboard then.
            tab_to(app, k, arg)
            press("space")
    elif verb == "set":
        name, text = arg.split("\t", 1)
        tab_to(app, k, name)
        xdo("key", "ctrl+a")
        xdo("type", "--delay", "30", text)
        xdo("key", "Tab")
    elif verb == "labels":
        eventually(lambda: find(app, "Preview"))
        for n, nm, role in tree(app, True):
            if role == pyatspi.ROLE_LABEL and nm and showing(n):
                print("label: " + nm.replace("\n", " | "), flush=True)
    elif verb == "tabs":
        focus_window(k)
        for _ in range(int(arg)):
            press("Tab")
            time.sleep(0.15)
            f = focused(app)
            print("focus: " + (f.name if f is not None else ""), flush=True)
    elif verb == "shots":
        wid = focus_window(k)
        p = find(app, "Preview")
        if not p:
            fail("no preview")
        e = p.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        time.sleep(1)
        w, h, a = xwd(wid)
        time.sleep(1.5)
        _, _, b = xwd(wid)
        xs = [x for y in range(h) if a[y] != b[y] for x in range(w) if a[y][4 * x:4 * x + 3] != b[y][4 * x:4 * x + 3]]
        ys = [y for y in range(h) if a[y] != b[y]]
        if xs:
            print("diff: %d %d %d %d" % (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1), flush=True)
        else:
            print("diff: none", flush=True)
        print("preview: %d %d %d %d" % (e.x, e.y, e.width, e.height), flush=True)
        # The X window holds a margin (the shadow GTK draws without a window manager) that the
        # tree leaves out of the window's size (GTK 4.8), or of its content's (GTK 4.18), and
        # its coordinates start inside it by some part of it.
        frame = app.getChildAtIndex(0)
        sizes = [n.queryComponent().getExtents(pyatspi.WINDOW_COORDS) for n in (frame, frame.getChildAtIndex(0))]
        print("margin: %d %d" % (w - min(e.width for e in sizes), h - min(e.height for e in sizes)), flush=True)
    elif verb == "try":
        n = eventually(lambda: button(app, "Try It Now"))
        if not n:
            fail("no Try It Now button")
        before = set(xdo("search", "--onlyvisible", "--name", "").split())
        n.queryAction().doAction(0)
        saver = eventually(lambda: set(xdo("search", "--onlyvisible", "--name", "").split()) - before - {window_id(procs[k].pid)}, 20)
        if not saver:
            fail("the saver's window never appeared")
        print("saver window: " + " ".join(sorted(saver)), flush=True)
        time.sleep(1.5)
        xdo("key", "space")
        if not eventually(lambda: button(app, "Try It Now").getState().contains(pyatspi.STATE_SENSITIVE), 20):
            fail("the window did not come back after the saver")
        print("back", flush=True)
    elif verb == "wait":
        time.sleep(float(arg))
    else:
        fail("unknown step " + verb)


def main():
    for _ in range(INSTANCES):
        procs.append(subprocess.Popen([PROGRAM]))
        app = eventually(lambda: app_of(procs[-1].pid), 20)
        if not app or not eventually(lambda: find(app, "Preview"), 20):
            fail("the window never showed in the accessibility tree")
    apps = [app_of(p.pid) for p in procs]
    for s in STEPS:
        expect = None
        if "=>" in s:
            s, expect = s.split("=>", 1)
        k, rest = s.split(":", 1)
        verb, _, arg = rest.partition(" ")
        step(apps[int(k) - 1], int(k) - 1, verb, arg)
        if expect is not None:
            if not eventually(lambda: expect in file_lines()):
                fail("after %s the file lacks %r; it holds %r" % (s, expect, file_lines()))
            print("ok: " + s, flush=True)
    for p in procs:
        p.terminate()
        p.wait(10)


main()
