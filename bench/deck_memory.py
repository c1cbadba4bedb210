#!/usr/bin/env python3
"""Peak memory of pairs-deck make on the largest PNG photos it accepts, 8 and 16 bits a channel.

Usage: bench/deck_memory.py [build/pairs-deck]

Each photo is written at run time into a temporary folder, a row at a time (the rows after the
first repeat it, so the files stay small), with the largest size whose decoding the tool's
estimate keeps within its 1024 MiB; the same size plus one row must be refused before decoding.
The peak is the child's largest resident size (ru_maxrss), and beside it the peak less that of a
make of two small photos: what decoding the big one took.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

BOUND_MIB = 1024

# name, PNG colour type, bits a channel, width, and the bytes a pixel takes in the tool's estimate
PHOTOS = [
    ("8-bit RGB", 2, 8, 16000, 4),
    ("8-bit RGBA", 6, 8, 11000, 8),
    ("8-bit grey", 0, 8, 13000, 6),
    ("16-bit RGB", 2, 16, 11000, 8),
    ("16-bit RGBA", 6, 16, 8000, 16),
    ("16-bit grey", 0, 16, 9000, 12),
]
CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}


def chunk(out, kind, data):
    out.write(struct.pack(">I", len(data)) + kind + data)
    out.write(struct.pack(">I", zlib.crc32(kind + data)))


def write_png(path, colour_type, depth, width, height):
    row_bytes = width * CHANNELS[colour_type] * depth // 8
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        chunk(out, b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
        packer = zlib.compressobj(1)
        data = [packer.compress(b"\x00" + bytes((x * 7) & 0xFF for x in range(row_bytes)))]
        same_as_above = b"\x02" + bytes(row_bytes)  # filter "up", no change
        for _ in range(height - 1):
            data.append(packer.compress(same_as_above))
            if len(data) >= 256:
                chunk(out, b"IDAT", b"".join(data))
                data = []
        data.append(packer.flush())
        chunk(out, b"IDAT", b"".join(data))
        chunk(out, b"IEND", b"")


def make(deck, folder, photo):
    """Status, peak resident MiB and error text of a make of photo and a small one."""
    child = subprocess.Popen(
        [deck, "make", "-o", os.path.join(folder, "out.bmp"), photo, os.path.join(folder, "small.png")],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read().decode(errors="replace").strip()
    _, status, usage = os.wait4(child.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss / 1024, err


def main():
    deck = sys.argv[1] if len(sys.argv) > 1 else "build/pairs-deck"
    failed = False
    with tempfile.TemporaryDirectory() as folder:
        for name in ("small.png", "small2.png"):
            write_png(os.path.join(folder, name), 2, 8, 190 + len(name), 200)
        _, base, _ = make(deck, folder, os.path.join(folder, "small2.png"))
        print(f"two small photos: peak {base:.0f} MiB")
        for name, colour_type, depth, width, bytes_per_pixel in PHOTOS:
            height = (BOUND_MIB << 20) // (width * bytes_per_pixel)
            photo = os.path.join(folder, "big.png")
            write_png(photo, colour_type, depth, width, height + 1)
            status, _, err = make(deck, folder, photo)
            refused = status == 1 and "MiB allowed" in err
            write_png(photo, colour_type, depth, width, height)
            status, peak, err = make(deck, folder, photo)
            within = status == 0 and peak - base <= BOUND_MIB and refused
            failed |= not within
            print(f"{name}, {width} x {height} ({width * height / 1e6:.1f} MP): peak {peak:.0f} MiB, "
                  f"decoding {peak - base:.0f} MiB of {BOUND_MIB}; one row more refused: "
                  f"{'yes' if refused else 'NO'}{'' if status == 0 else ' FAILED: ' + err}")
            os.remove(photo)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
