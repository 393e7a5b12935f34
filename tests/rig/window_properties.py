"""A window's properties as the X server holds them, read through Xlib (ctypes): each as its
type's name and its bytes, for tests that compare a window's names byte for byte."""
import ctypes
import ctypes.util
import unittest


class WindowProperties:
    """A window's text properties as the X server holds them: (type name, bytes)."""

    def __init__(self, display):
        path = ctypes.util.find_library("X11")
        if path is None:
            raise unittest.SkipTest("needs libX11 to read window properties")
        x = self.x = ctypes.CDLL(path)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetAtomName.restype = ctypes.c_void_p
        x.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open " + display)

    def get(self, window, name):
        """(type, bytes) of the property, or None where the window has none."""
        x = self.x
        atom = x.XInternAtom(self.dpy, name.encode(), 0)
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if x.XGetWindowProperty(self.dpy, window, atom, 0, 1 << 20, 0, 0, ctypes.byref(kind),
                                ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after),
                                ctypes.byref(data)) != 0:
            return None
        try:
            if kind.value == 0:
                return None
            raw = ctypes.string_at(data.value, n.value) if data.value else b""
            kind_name = x.XGetAtomName(self.dpy, kind.value)
            type_name = ctypes.string_at(kind_name).decode()
            x.XFree(kind_name)
            return type_name, raw
        finally:
            if data.value:
                x.XFree(data)

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def window_names(display, window):
    """The window's WM_NAME and _NET_WM_NAME, each (type, bytes), or None where it has none."""
    props = WindowProperties(display)
    try:
        return {name: props.get(window, name) for name in ("WM_NAME", "_NET_WM_NAME")}
    finally:
        props.close()
