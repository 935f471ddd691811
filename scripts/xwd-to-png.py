#!/usr/bin/env python3
"""Turns the screen file of a virtual display (Xvfb -fbdir, XWD format, 24 or
32 bits per pixel, TrueColor) into a PNG, optionally cropped.

Usage: xwd-to-png.py SCREEN.xwd OUT.png [X Y WIDTH HEIGHT [MIN_SHARE [COLOUR]]]
With MIN_SHARE (a percentage), fails (exit 3) when fewer of the picture's
pixels have the COLOUR: blue (the default, the start-up splash's ground),
black (the closing splash's ground) or white (texts on them), so a picture
meant to show the splash cannot show another window unnoticed.
Only the standard library is used, so no image package is needed.
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version = fields[0], fields[1]
    if version != 7:
        sys.exit(f"{path}: not an XWD file of version 7")
    width, height = fields[4], fields[5]
    byte_order = fields[7]  # 0 LSBFirst, 1 MSBFirst
    bits_per_pixel, bytes_per_line = fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if bits_per_pixel not in (24, 32):
        sys.exit(f"{path}: {bits_per_pixel} bits per pixel not handled")
    offset = header_size + ncolors * 12
    pixels = data[offset:offset + bytes_per_line * height]
    return width, height, bytes_per_line, bits_per_pixel // 8, byte_order, (red_mask, green_mask, blue_mask), pixels


def shift_of(mask):
    s = 0
    while mask and not (mask >> s) & 1:
        s += 1
    return s


COLOURS = {
    "blue": lambda r, g, b: b > r + 30 and b > g + 10,
    "black": lambda r, g, b: max(r, g, b) < 24,
    "white": lambda r, g, b: min(r, g, b) > 232,
}


def to_png(src, dst, crop=None, colour="blue"):
    width, height, stride, bpp, order, masks, pixels = read_xwd(src)
    x0, y0, w, h = crop if crop else (0, 0, width, height)
    w, h = min(w, width - x0), min(h, height - y0)
    shifts = [shift_of(m) for m in masks]
    endian = "little" if order == 0 else "big"
    rows = bytearray()
    ofColour, share = COLOURS[colour], 0
    for y in range(y0, y0 + h):
        rows.append(0)  # no filter
        line = pixels[y * stride:(y + 1) * stride]
        for x in range(x0, x0 + w):
            v = int.from_bytes(line[x * bpp:(x + 1) * bpp], endian)
            r, g, b = (((v & m) >> s) & 0xFF for m, s in zip(masks, shifts))
            rows += bytes((r, g, b))
            share += ofColour(r, g, b)

    def chunk(kind, body):
        c = kind + body
        return struct.pack(">I", len(body)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    open(dst, "wb").write(png)
    return 100 * share // max(w * h, 1)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 7, 8, 9) or (len(sys.argv) == 9 and sys.argv[8] not in COLOURS):
        sys.exit(__doc__)
    colour = sys.argv[8] if len(sys.argv) == 9 else "blue"
    share = to_png(sys.argv[1], sys.argv[2], tuple(int(a) for a in sys.argv[3:7]) if len(sys.argv) >= 7 else None,
                   colour)
    if len(sys.argv) >= 8 and share < int(sys.argv[7]):
        print(f"{sys.argv[2]}: {share}% {colour}, not the splash", file=sys.stderr)
        sys.exit(3)
