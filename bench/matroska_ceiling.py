#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# The most pictures a holed Matroska file can give: those whose own block is
# intact and whose references are intact back to the last refresh, judged on
# the intact file (which knows what the lost frames were).
#   H.264: a picture decodes when it and every reference picture
#     (nal_ref_idc > 0) since the last IDR picture are intact.
#   VP9: the eight reference slots are followed through the intact file's
#     frame headers: a frame decodes when it is intact and the slots it reads
#     hold decoded frames; it refreshes the slots it names (a lost or
#     undecodable frame spoils them).
# Usage: matroska_ceiling.py INTACT HOLED h264|vp9
import subprocess
import sys

intact_path, holed_path, codec = sys.argv[1:4]
MARGIN = 16  # a block's header stands a few bytes before ffprobe's pos
BLOCK_HEADER = 4

probe = subprocess.run(
    ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pos,size,flags", "-of",
     "csv=p=0", intact_path], capture_output=True, text=True, check=True).stdout.split()
data = open(intact_path, "rb").read()
holed = open(holed_path, "rb").read()


def intact(pos, size):
    start, end = max(0, pos - MARGIN), pos + BLOCK_HEADER + size
    return holed[start:end] == data[start:end]


# ffprobe's pos is the block body: track number (a one-byte vint here),
# 16-bit timecode and flags, then the frame (no lacing for video) of
# ffprobe's size.


def payload(pos, size):
    return data[pos + BLOCK_HEADER:pos + BLOCK_HEADER + size]


def h264_referenced(frame):
    at = 0
    while at + 5 <= len(frame):
        n = int.from_bytes(frame[at:at + 4], "big")
        header = frame[at + 4]
        if header & 0x1F in (1, 5):
            return (header >> 5) & 3 != 0
        at += 4 + n
    return True


class Bits:
    def __init__(self, b):
        self.b, self.p = b, 0

    def read(self, n):
        v = 0
        for _ in range(n):
            v = v << 1 | (self.b[self.p // 8] >> (7 - self.p % 8)) & 1
            self.p += 1
        return v


def vp9_frames(frame):
    marker = frame[-1]
    if marker & 0xE0 == 0xC0:
        count, mag = (marker & 7) + 1, ((marker >> 3) & 3) + 1
        index = 2 + mag * count
        if len(frame) >= index and frame[-index] == marker:
            out, at = [], 0
            for i in range(count):
                size = int.from_bytes(frame[-index + 1 + i * mag:-index + 1 + (i + 1) * mag], "little")
                out.append(frame[at:at + size])
                at += size
            return out
    return [frame]


def vp9_refs(frame):
    """(reads, refreshes, refresh_all) of one frame."""
    b = Bits(frame)
    b.read(2)
    profile = b.read(1) | b.read(1) << 1
    if profile == 3:
        b.read(1)
    if b.read(1):  # show_existing_frame
        return 1 << b.read(3), 0
    key = b.read(1) == 0
    show = b.read(1)
    error_res = b.read(1)
    if key:
        return 0, 0xFF
    intra_only = b.read(1) if not show else 0
    if not error_res:
        b.read(2)
    if intra_only:
        b.read(24)
        if profile > 0:
            if profile >= 2:
                b.read(1)
            cs = b.read(3)
            if cs != 7:
                b.read(1)
                if profile == 1:
                    b.read(3)
            elif profile == 1:
                b.read(1)
        return 0, b.read(8)
    refresh = b.read(8)
    reads = 0
    for _ in range(3):
        reads |= 1 << b.read(3)
        b.read(1)
    return reads, refresh


count = 0
if codec == "h264":
    chain = False
    for line in probe:
        size, pos, flags = line.split(",")[:3]
        pos, size = int(pos), int(size)
        ok = intact(pos, size)
        if "K" in flags:
            chain = ok
        elif not ok and h264_referenced(payload(pos, size)):
            chain = False
        count += ok and chain
else:
    sound = 0
    for line in probe:
        size, pos, flags = line.split(",")[:3]
        pos, size = int(pos), int(size)
        ok = intact(pos, size)
        decodes = ok
        for f in vp9_frames(payload(pos, size)):
            reads, refresh = vp9_refs(f)
            if decodes and reads & sound == reads:
                sound |= refresh
            else:
                decodes = False
                sound &= ~refresh & 0xFF
        count += decodes
print(count)
