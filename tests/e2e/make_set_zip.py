#!/usr/bin/env python3
"""Builds a ROM-set zip the way users get one, then spoils it.

make_set_zip.py OUT MAKER FAULT SRC_DIR NAME...
  MAKER: "zip" (the Info-ZIP tool) or "python" (zipfile)
  FAULT: "none"; "method" (the last member in BZip2); "crc" (the last member stored,
         one data byte flipped after the checksum was taken); "directory" (the end
         record points 3 bytes past the central directory); "empty" (a 0-byte file)
"""
import os
import struct
import subprocess
import sys
import zipfile


def build(out, maker, fault, src, names):
    last = names[-1]
    if maker == "zip":
        subprocess.run(["zip", "-q", "-X", "-j", out] + [os.path.join(src, n) for n in names[:-1]], check=True)
        extra = {"method": ["-Z", "bzip2"], "crc": ["-0"]}.get(fault, [])
        subprocess.run(["zip", "-q", "-X", "-j"] + extra + [out, os.path.join(src, last)], check=True)
        return
    last_method = {"method": zipfile.ZIP_BZIP2, "crc": zipfile.ZIP_STORED}.get(fault, zipfile.ZIP_DEFLATED)
    with zipfile.ZipFile(out, "w") as z:
        for n in names:
            z.write(os.path.join(src, n), n, compress_type=last_method if n == last else zipfile.ZIP_DEFLATED)


def flip_last_member_byte(out, name):
    with zipfile.ZipFile(out) as z:
        offset = z.getinfo(name).header_offset
    with open(out, "r+b") as f:
        f.seek(offset)
        local = f.read(30)
        name_len, extra_len = struct.unpack("<HH", local[26:30])
        f.seek(offset + 30 + name_len + extra_len + 1000)
        b = f.read(1)
        f.seek(-1, 1)
        f.write(bytes([b[0] ^ 0x5A]))


def move_directory(out):
    with open(out, "r+b") as f:
        data = f.read()
        end = data.rfind(b"PK\x05\x06")
        (offset,) = struct.unpack("<I", data[end + 16 : end + 20])
        f.seek(end + 16)
        f.write(struct.pack("<I", offset + 3))


def main():
    out, maker, fault, src = sys.argv[1:5]
    names = sys.argv[5:]
    if os.path.exists(out):
        os.remove(out)
    if fault == "empty":
        open(out, "wb").close()
        return
    build(out, maker, fault, src, names)
    if fault == "crc":
        flip_last_member_byte(out, names[-1])
    elif fault == "directory":
        move_directory(out)


if __name__ == "__main__":
    main()
