#!/usr/bin/env python3
"""Writes the hand-made crosshair test PNGs into the folder given: chunk layouts that
picture tools do not make (transparency keys, short palettes, odd chunk order, damaged
image data). Usage: png_writer.py FOLDER"""
import os
import struct
import sys
import zlib

SIG = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def ihdr(w, h, colour, depth=8, interlace=0, comp=0, filt=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, comp, filt, interlace))


def idat(rows, filt=0):
    """rows: list of byte strings (no filter byte); every row gets filter byte filt."""
    return chunk(b"IDAT", zlib.compress(b"".join(bytes([filt]) + bytes(r) for r in rows)))


def png(*chunks):
    return SIG + b"".join(chunks) + chunk(b"IEND", b"")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(rows, bpp, kinds):
    """Encodes rows with the given filter per row (0 None .. 4 Paeth)."""
    out, prior = b"", bytes(len(rows[0]))
    for row, kind in zip(rows, kinds):
        enc = bytearray()
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            enc.append((x - pred) & 255)
        out += bytes([kind]) + bytes(enc)
        prior = row
    return chunk(b"IDAT", zlib.compress(out))


RGB_ROWS = [bytes([10, 20, 30, 200, 100, 50, 1, 2, 3]),
            bytes([40, 50, 60, 40, 50, 60, 255, 0, 128]),
            bytes([9, 9, 9, 250, 251, 252, 0, 0, 0]),
            bytes([7, 8, 9, 70, 80, 90, 170, 180, 190]),
            bytes([1, 1, 1, 2, 2, 2, 3, 3, 3])]

CASES = {
    # grey 3x1 with a key of 5 (tRNS holds the 16-bit sample 0x0005)
    "grey_key.png": png(ihdr(3, 1, 0), chunk(b"tRNS", b"\x00\x05"), idat([[5, 7, 5]])),
    # a one-byte grey tRNS: the key is grey 0
    "grey_key_short.png": png(ihdr(2, 1, 0), chunk(b"tRNS", b"\x09"), idat([[0, 9]])),
    # RGB 2x1 with the key 10/20/30 (the low bytes of the samples)
    "rgb_key.png": png(ihdr(2, 1, 2), chunk(b"tRNS", b"\x01\x0a\x01\x14\x01\x1e"), idat([[10, 20, 30, 10, 20, 31]])),
    # a two-entry palette and a one-entry tRNS; index 5 is past the palette
    "short_palette.png": png(ihdr(3, 1, 3), chunk(b"PLTE", bytes([200, 10, 20, 30, 40, 50])),
                             chunk(b"tRNS", b"\x80"), idat([[0, 1, 5]])),
    # tRNS before PLTE, a PLTE longer than 256 entries, an IHDR with odd method bytes
    "odd_order.png": png(ihdr(2, 1, 3, comp=1, filt=1), chunk(b"tRNS", b"\x00" * 300),
                         chunk(b"PLTE", bytes([1, 2, 3, 4, 5, 6]) + b"\x07" * 900), idat([[0, 1]])),
    # every row filter on an RGB image
    "filters.png": png(ihdr(3, 5, 2), filtered(RGB_ROWS, 3, [0, 1, 2, 3, 4])),
    # the compressed stream cut short and then garbage
    "damaged_idat.png": png(ihdr(2, 2, 6), chunk(b"IDAT", zlib.compress(b"\x00" * 18)[:6] + b"\xff\xfe\xfd\xfc")),
    # a stream that inflates to one row too few
    "short_data.png": png(ihdr(2, 2, 0), idat([[1, 2]])),
    # an unknown filter byte
    "bad_filter.png": png(ihdr(1, 1, 0), idat([[1]], filt=9)),
    # image data split over three chunks, with an unknown chunk between
    "split_idat.png": (lambda z: png(ihdr(2, 1, 4), chunk(b"IDAT", z[:3]), chunk(b"abCd", b"xyz"),
                                     chunk(b"IDAT", z[3:5]), chunk(b"IDAT", z[5:])))(
        zlib.compress(bytes([0, 11, 200, 22, 100]))),
    # refusals, in the order they are checked
    "colour7.png": png(ihdr(1, 1, 7), idat([[0]])),
    "colour1.png": png(ihdr(1, 1, 1), idat([[0]])),
    "depth4.png": png(ihdr(1, 1, 0, depth=4), idat([[0]])),
    "no_ihdr.png": png(idat([[0]])),
    "short_ihdr.png": SIG + chunk(b"IHDR", b"\x00" * 12) + idat([[0]]) + chunk(b"IEND", b""),
    "no_idat.png": png(ihdr(1, 1, 0)),
    "interlaced_hand.png": png(ihdr(1, 1, 0, interlace=1), idat([[0]])),
    "zero_wide.png": png(ihdr(0, 4, 0), idat([[0]])),
    "tall.png": png(ihdr(1, 300, 0), idat([[0]] * 300)),
    # 16 bits and too wide: the depth is named first
    "wide16.png": png(ihdr(257, 1, 0, depth=16), idat([[0] * 514])),
    # an IDAT whose length runs past the file: the walk stops, so there is no image data
    "overlong_chunk.png": SIG + ihdr(1, 1, 0) + struct.pack(">I", 0xFFFFFFF0) + b"IDAT" + b"\x00" * 20,
    "bad_signature.png": b"\x89PNG\r\n\x1a\x0b" + png(ihdr(1, 1, 0), idat([[0]]))[8:],
    "tiny.png": SIG + b"\x00" * 24,
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in CASES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
