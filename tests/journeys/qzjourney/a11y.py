"""What a screen reader sees of the client: its windows and controls through AT-SPI.

Nodes are looked up afresh at every call (no cached tree), so a wait sees the program's present
state. Roles are AT-SPI role names ("push button", "dialog", "tree item", ...)."""
import fnmatch
import os
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

_inited = False


def init(bus_address):
    """Binds this process to the journey's session bus (before the first look-up)."""
    global _inited
    if _inited:
        return
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus_address
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    Atspi.init()
    _inited = True
    # Popups (menus, pickers) are no children of their program in the tree: they are found as a
    # screen reader finds them, through the events their items send. The listeners are there
    # before any client starts, since a program reads the registered events when it starts.
    global _listener
    _listener = Atspi.EventListener.new(_on_event)
    for kind in ("object:", "window:", "focus:"):
        _listener.register(kind)


_listener = None
_event_sources = []  # the newest last
# Every accessible object this process was handed, kept until it exits: freeing one whose
# program has ended (or is ending) can block in the accessibility library for the length of a
# bus time-out, and does so inside whatever call freed it.
_kept = []


_names_seen = []  # the names controls were given, in order, the newest last
_hearing = False


def hear_names(on=True):
    """From now on the names controls are given are kept for names_seen (each is asked of its
    program as the event comes in, so a journey that wants them asks for them)."""
    global _hearing
    _hearing = on


def _on_event(event):
    try:
        # A label's text shown only for a moment (a short transfer's progress) is still seen.
        if _hearing and event.type.startswith("object:property-change:accessible-name"):
            value = event.any_data
            _names_seen.append(value if isinstance(value, str) else event.source.get_name())
            del _names_seen[:-2000]
    except Exception:
        pass
    try:
        src = event.source
        if src is not None:
            _event_sources.append(src)
            _kept.append(src)
            del _event_sources[:-200]
    except Exception:
        pass


def pump():
    """Takes in the events that arrived."""
    ctx = GLib.MainContext.default()
    while ctx.iteration(False):
        pass


def names_seen():
    """Every name a control of any program was given since the last call, oldest first."""
    pump()
    out = list(_names_seen)
    del _names_seen[:]
    return out


def popups(pid=None):
    """The showing popup windows (menus, pickers) of a program, newest first."""
    pump()
    # The newest events of each object, a few dozen at most: each look-up asks the program.
    recent, seen = [], set()
    for acc in reversed(_event_sources):
        key = (acc.get_bus_name() if hasattr(acc, "get_bus_name") else "", acc.path)
        if key not in seen:
            seen.add(key)
            recent.append(acc)
        if len(recent) >= 40:
            break
    out, tops, windows = [], set(), {}
    for acc in recent:
        node = Node(acc)
        try:
            if pid is not None and node.pid != pid:
                continue
            top = node.window()
            if top.path in tops:
                continue
            tops.add(top.path)
            if not top.showing:
                continue
            app = top.parent()
            if app is not None and app.path not in windows:
                windows[app.path] = {w.path for w in app.children()}
        except Exception:
            continue
        # A popup is a top-level window its program does not list among its windows.
        if app is not None and top.path not in windows.get(app.path, ()):
            out.append(top)
    return out


def _match(text, pattern):
    if pattern is None:
        return True
    if text is None:
        return False
    if callable(pattern):
        return bool(pattern(text))
    if any(c in pattern for c in "*?["):
        return fnmatch.fnmatchcase(text, pattern)
    return text == pattern


class Node:
    def __init__(self, acc):
        self.acc = acc
        _kept.append(acc)

    def __eq__(self, other):
        return isinstance(other, Node) and self.path == other.path

    def __hash__(self):
        return hash(self.path)

    @property
    def path(self):
        return (self.acc.get_bus_name() if hasattr(self.acc, "get_bus_name") else "", self.acc.path)

    # ---- what it is ----

    @property
    def role(self):
        try:
            return self.acc.get_role_name()
        except Exception:
            return None

    @property
    def name(self):
        try:
            return self.acc.get_name()
        except Exception:
            return None

    @property
    def description(self):
        try:
            return self.acc.get_description()
        except Exception:
            return None

    def states(self):
        try:
            return {st.value_nick for st in self.acc.get_state_set().get_states()}
        except Exception:
            return set()

    def has(self, state):
        return state in self.states()

    @property
    def showing(self):
        st = self.states()
        return "showing" in st and "visible" in st

    @property
    def text(self):
        """A text control's text, else the name."""
        try:
            t = self.acc.get_text_iface()
            if t:
                return t.get_text(0, t.get_character_count())
        except Exception:
            pass
        return self.name

    @property
    def char_count(self):
        """How many characters a text control holds (a password field tells its length only)."""
        try:
            t = self.acc.get_text_iface()
            return t.get_character_count() if t else 0
        except Exception:
            return 0

    def char_extents(self, offset):
        """(x, y, width, height) on the screen of a text control's character at offset."""
        t = self.acc.get_text_iface()
        r = t.get_character_extents(offset, Atspi.CoordType.SCREEN)
        return (r.x, r.y, r.width, r.height)

    def text_attributes(self, offset):
        """The text attributes (a dict: underline, fg-color...) at a character of a text control."""
        attrs, _start, _end = self.acc.get_text_iface().get_attribute_run(offset, True)
        return dict(attrs or {})

    @property
    def value(self):
        try:
            v = self.acc.get_value_iface()
            return v.get_current_value() if v else None
        except Exception:
            return None

    def char_extents(self, offset):
        """(x, y, width, height) on the screen of a text's character (a picture in a text is one)."""
        r = self.acc.get_text_iface().get_character_extents(offset, Atspi.CoordType.SCREEN)
        return (r.x, r.y, r.width, r.height)

    def extents(self):
        """(x, y, width, height) on the screen."""
        r = self.acc.get_extents(Atspi.CoordType.SCREEN)
        return (r.x, r.y, r.width, r.height)

    def center(self):
        x, y, w, h = self.extents()
        return (x + w // 2, y + h // 2)

    @property
    def pid(self):
        try:
            return self.acc.get_process_id()
        except Exception:
            return None

    # ---- around it ----

    def children(self):
        out = []
        try:
            n = self.acc.get_child_count()
        except Exception:
            return out
        for i in range(n):
            try:
                c = self.acc.get_child_at_index(i)
            except Exception:
                c = None
            if c is not None:
                out.append(Node(c))
        return out

    def parent(self):
        p = self.acc.get_parent()
        return Node(p) if p else None

    def walk(self, max_depth=40, showing_only=False):
        """Depth-first, this node first."""
        stack = [(self, 0)]
        while stack:
            node, depth = stack.pop()
            if showing_only and node is not self and not node.showing:
                continue
            yield node
            if depth < max_depth:
                kids = node.children()
                for c in reversed(kids):
                    stack.append((c, depth + 1))

    def find_all(self, role=None, name=None, showing=True, where=None, max_depth=40):
        out = []
        for n in self.walk(max_depth, showing_only=showing):
            if n is self:
                continue
            if role is not None and not _match(n.role, role):
                continue
            if not _match(n.name, name):
                continue
            if where and not where(n):
                continue
            out.append(n)
        return out

    def find(self, role=None, name=None, showing=True, where=None):
        found = self.find_all(role, name, showing, where)
        return found[0] if found else None

    def window(self):
        """The top-level window this node is in."""
        n = self
        while True:
            p = n.parent()
            if p is None or p.role == "application":
                return n
            n = p

    def describe(self):
        return "%s %r" % (self.role, self.name)

    def dump(self, depth=0, max_depth=12, showing=True):
        lines = []
        for n in self._dump(depth, max_depth, showing):
            lines.append(n)
        return "\n".join(lines)

    def _dump(self, depth, max_depth, showing):
        extra = ""
        try:
            x, y, w, h = self.extents()
            extra = " @%d,%d %dx%d" % (x, y, w, h)
        except Exception:
            pass
        st = self.states()
        flags = ",".join(sorted(s for s in st if s in ("focused", "selected", "expanded", "checked", "modal",
                                                        "active", "pressed", "collapsed", "editable")))
        yield "  " * depth + "%s %r%s %s" % (self.role, self.name, extra, flags)
        if depth >= max_depth:
            return
        for c in self.children():
            if showing and not c.showing:
                continue
            yield from c._dump(depth + 1, max_depth, showing)


def desktop():
    return Node(Atspi.get_desktop(0))


def applications(pid=None):
    out = []
    for app in desktop().children():
        if pid is None or app.pid == pid:
            # Nothing cached: every look-up asks the program for its present state.
            try:
                app.acc.set_cache_mask(Atspi.Cache.NONE)
            except Exception:
                pass
            out.append(app)
    return out


def sleep_a_moment():
    time.sleep(0.1)
