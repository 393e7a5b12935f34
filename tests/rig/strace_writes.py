"""What a program wrote to one device, read back from strace's record of its writes.

The record comes from `strace -f -qq -y -xx -s 1000000 -e trace=write,writev -e signal=none`:
each call with its descriptor's path and every byte in \\xNN form, then its result. Only the
bytes the call reports as written count: a write to a terminal that a signal interrupts
returns part of its count (the program writes the rest again), and one that transferred
nothing ends in "= ?" or "= -1 E...".
"""
import re

WRITE = re.compile(r'write\(\d+<([^>]*)>, "((?:\\x[0-9a-f]{2})*)", \d+\)\s*= (-?\d+|\?)')
WRITEV = re.compile(r'writev\(\d+<([^>]*)>, \[(.*)\], \d+\)\s*= (-?\d+|\?)')
IOV = re.compile(r'iov_base="((?:\\x[0-9a-f]{2})*)"')


def unhex(text):
    """strace's \\xNN text (-xx) as bytes."""
    return bytes.fromhex(text.replace("\\x", ""))


def _count(result):
    return 0 if result == "?" else max(int(result), 0)


def written(lines, device):
    """The bytes written to `device` (its path, as bytes), in order, from the trace's lines."""
    out = bytearray()
    for line in lines:
        m = WRITE.search(line)
        if m:
            if unhex(m.group(1)) == device:
                out += unhex(m.group(2))[:_count(m.group(3))]
            continue
        m = WRITEV.search(line)
        if m and unhex(m.group(1)) == device:
            out += b"".join(unhex(piece) for piece in IOV.findall(m.group(2)))[:_count(m.group(3))]
    return bytes(out)


def written_to(trace, device):
    """written() from a trace file; nothing yet when the file is not there."""
    try:
        with open(trace) as f:
            return written(f.read().splitlines(), device)
    except FileNotFoundError:
        return b""
