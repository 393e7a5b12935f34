"""A pointer for a Wayland compositor's seat, for tests: a small client of the compositor's
virtual pointer protocol (zwlr_virtual_pointer_manager_v1, which wlroots compositors such as
sway offer), speaking the Wayland wire protocol over the compositor's socket itself, so it
needs nothing beyond the standard library.

The wire protocol: each message is the object's id, then a word holding the message's size in
bytes (header included) in its upper 16 bits and the request's or event's opcode in its lower
16; then the arguments, each padded to 4 bytes: uint/int/object/new_id as one word, a string
as its length (with its NUL) and its bytes. Object 1 is the wl_display. Each request that moves
the pointer is followed by a wl_display.sync round trip, so the compositor has handled it (and
sent its events on to the window under the pointer) before the call returns.
"""
import socket
import struct
import time

MANAGER = "zwlr_virtual_pointer_manager_v1"
BTN_LEFT = 0x110  # linux/input-event-codes.h

# Requests, by opcode.
DISPLAY_SYNC, DISPLAY_GET_REGISTRY = 0, 1
REGISTRY_BIND = 0
MANAGER_CREATE_VIRTUAL_POINTER = 0
POINTER_MOTION_ABSOLUTE, POINTER_BUTTON, POINTER_FRAME, POINTER_DESTROY = 1, 2, 4, 8
# Events, by opcode.
DISPLAY_ERROR, DISPLAY_DELETE_ID = 0, 1
REGISTRY_GLOBAL = 0
CALLBACK_DONE = 0


class ProtocolError(Exception):
    """The compositor reported an error on the connection, or ended it."""


class Hangup(ProtocolError):
    """The connection ended, or the compositor did not answer."""


class NoVirtualPointer(RuntimeError):
    """The compositor offers no virtual pointer (or no seat to put it on)."""


def pack_string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def unpack_string(body, at):
    """(the string at `at` in an event's body, where the next argument begins)."""
    (size,) = struct.unpack_from("=I", body, at)
    at += 4
    text = body[at:at + size - 1].decode(errors="replace") if size else None
    return text, at + size + (-size % 4)


class VirtualPointer:
    """A virtual pointer on the compositor at `socket_path`, moved in the coordinates of an
    area `width` by `height` pixels (the outputs' layout, from its top-left corner)."""

    def __init__(self, socket_path, width, height, timeout=10):
        self.width, self.height = width, height
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.pending = b""
        self.next_id = 2
        self.callbacks = {}  # callback id -> done yet
        self.globals = {}  # interface -> (name, version)
        self.pointer = None
        try:
            self.sock.connect(socket_path)
            self.registry = self.new_id()
            self.send(1, DISPLAY_GET_REGISTRY, struct.pack("=I", self.registry))
            self.roundtrip()
            for interface in ("wl_seat", MANAGER):
                if interface not in self.globals:
                    raise NoVirtualPointer("the compositor offers no %s (it offers %s)"
                                           % (interface, " ".join(sorted(self.globals))))
            seat = self.bind("wl_seat", 1)
            manager = self.bind(MANAGER, 1)
            self.pointer = self.new_id()
            self.send(manager, MANAGER_CREATE_VIRTUAL_POINTER,
                      struct.pack("=II", seat, self.pointer))
            self.roundtrip()
        except BaseException:
            self.sock.close()
            raise

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, args=b""):
        message = struct.pack("=II", obj, (8 + len(args)) << 16 | opcode) + args
        try:
            self.sock.sendall(message)
        except OSError as e:
            # A compositor that found fault with an earlier request sends its error and hangs
            # up: that error is the one to give, read before the connection's end.
            try:
                while True:
                    self.dispatch(self.read_event())
            except Hangup:
                raise Hangup("the compositor's socket: %s" % e)

    def bind(self, interface, version):
        name, offered = self.globals[interface]
        obj = self.new_id()
        self.send(self.registry, REGISTRY_BIND, struct.pack("=I", name) + pack_string(interface)
                  + struct.pack("=II", min(version, offered), obj))
        return obj

    def roundtrip(self):
        """Waits until the compositor has handled every request sent so far."""
        callback = self.new_id()
        self.callbacks[callback] = False
        self.send(1, DISPLAY_SYNC, struct.pack("=I", callback))
        while not self.callbacks[callback]:
            self.dispatch(self.read_event())
        del self.callbacks[callback]

    def read_event(self):
        while True:
            if len(self.pending) >= 8:
                obj, word = struct.unpack_from("=II", self.pending)
                size, opcode = word >> 16, word & 0xffff
                if size < 8:
                    raise Hangup("an event of %d bytes" % size)
                if len(self.pending) >= size:
                    body = self.pending[8:size]
                    self.pending = self.pending[size:]
                    return obj, opcode, body
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                raise Hangup("the compositor did not answer")
            except OSError as e:
                raise Hangup("the compositor's socket: %s" % e)
            if not data:
                raise Hangup("the compositor closed the connection")
            self.pending += data

    def dispatch(self, event):
        obj, opcode, body = event
        if obj == 1 and opcode == DISPLAY_ERROR:
            failed, code = struct.unpack_from("=II", body)
            message, _ = unpack_string(body, 8)
            raise ProtocolError("error %d on object %d: %s" % (code, failed, message))
        if obj == self.registry and opcode == REGISTRY_GLOBAL:
            (name,) = struct.unpack_from("=I", body)
            interface, at = unpack_string(body, 4)
            (version,) = struct.unpack_from("=I", body, at)
            self.globals[interface] = (name, version)
        elif obj in self.callbacks and opcode == CALLBACK_DONE:
            self.callbacks[obj] = True
        # Anything else (the seat's capabilities and name, ids given back) is not needed here.

    @staticmethod
    def now():
        return int(time.monotonic() * 1000) & 0xffffffff

    def move(self, x, y):
        """The pointer to (x, y) pixels from the area's top-left corner."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise ValueError("(%d, %d) is outside the %dx%d area" % (x, y, self.width,
                                                                    self.height))
        self.send(self.pointer, POINTER_MOTION_ABSOLUTE,
                  struct.pack("=IIIII", self.now(), x, y, self.width, self.height))
        self.send(self.pointer, POINTER_FRAME)
        self.roundtrip()

    def button(self, pressed, button=BTN_LEFT):
        self.send(self.pointer, POINTER_BUTTON,
                  struct.pack("=III", self.now(), button, 1 if pressed else 0))
        self.send(self.pointer, POINTER_FRAME)
        self.roundtrip()

    def close(self):
        try:
            if self.pointer is not None:
                self.send(self.pointer, POINTER_DESTROY)
                self.roundtrip()
        except ProtocolError:
            pass
        finally:
            self.sock.close()
