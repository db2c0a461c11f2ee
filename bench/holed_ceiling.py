#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The most pictures any tool can decode exactly from a damaged AVI: those
whose own chunk is intact and whose references (since the last keyframe, in
decode order) are intact, read from the intact file's chunks and index and
compared byte for byte with the damaged file.

References: an MPEG-4 P-VOP the reference picture before it, a B-VOP the two
before it (no picture refers to a B-VOP); a packed chunk (a reference
picture, then the B-VOP shown before it) shows the B-VOP, and the
placeholder after it (a VOP not coded) the reference picture, which needs
only the chunk's bytes before the B-VOP; an H.264 picture every reference picture
(nal_ref_idc other than 0) since the IDR picture; any other codec's delta
frame the frame before it.

Usage: holed_ceiling.py INTACT.avi DAMAGED.avi  (prints the count)
"""
import struct
import sys

KEYFRAME_FLAG = 0x10          # AVIIF_KEYFRAME in idx1
VOP_START = b"\x00\x00\x01\xb6"
B_VOP = 2
PLACEHOLDER_BYTES = 8         # libxvid's N-VOP chunks are 7 bytes
NAL_SLICE, NAL_IDR = 1, 5


def le32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def movie_chunks(b):
    """(tag, offset, size) of the chunks of the movi list, in file order,
    and the idx1 keyframe flags of the video chunks in their order."""
    chunks, flags = [], []
    at = b.find(b"movi") + 4
    while 0 < at and at + 8 <= len(b):
        tag, size = b[at:at + 4], le32(b, at + 4)
        if tag == b"LIST":
            at += 12
            continue
        if tag == b"idx1":
            for e in range(at + 8, min(len(b), at + 8 + size) - 15, 16):
                if b[e + 2:e + 4] in (b"dc", b"db"):
                    flags.append(le32(b, e + 4) & KEYFRAME_FLAG != 0)
            break
        chunks.append((tag, at, size))
        at += 8 + size + (size & 1)
    return chunks, flags


def codec(b):
    at = b.find(b"strf")
    return b[at + 8 + 16:at + 8 + 20].lower() if at > 0 else b""


def h264_first_slice(payload):
    at = 0
    while True:
        at = payload.find(b"\x00\x00\x01", at)
        if at < 0 or at + 3 >= len(payload):
            return None
        nal = payload[at + 3]
        if nal & 0x1F in (NAL_SLICE, NAL_IDR):
            return nal
        at += 3


def ceiling(intact, damaged):
    chunks, flags = movie_chunks(intact)
    kind = codec(intact)
    h264 = kind in (b"h264", b"x264", b"avc1")
    mpeg4 = kind in (b"xvid", b"divx", b"dx50", b"fmp4", b"mp4v")
    refs = []          # MPEG-4 and others: whether each reference picture decodes, the latest last
    chain = False      # H.264: every reference picture since the IDR picture decodes
    previous = False   # whether the chunk before decodes (for placeholders)
    correct, video = 0, 0
    for tag, at, size in chunks:
        if tag[2:4] not in (b"dc", b"db"):
            continue
        key = flags[video] if video < len(flags) else False
        video += 1
        if size == 0:
            continue
        # The payload: a tool that reads the index finds it without its header.
        end = at + 8 + size
        whole = damaged[at + 8:end] == intact[at + 8:end]
        payload = intact[at + 8:end]
        if h264:
            nal = h264_first_slice(payload)
            reference = nal is not None and nal & 0x60 != 0
            ok = whole and (key or chain)
            if key:
                chain = whole
            elif reference:
                chain = chain and whole
        elif mpeg4 and size <= PLACEHOLDER_BYTES:
            ok = whole and previous
        else:
            vop = payload.find(VOP_START) if mpeg4 else -1
            b_vop = vop >= 0 and vop + 4 < len(payload) and payload[vop + 4] >> 6 == B_VOP
            # A packed chunk: its reference picture first, then the B-VOP
            # shown before it, which is what the chunk shows; the reference
            # picture (shown at the placeholder after it) needs only its own
            # bytes.
            packed = payload.find(VOP_START, vop + 4) if vop >= 0 and not b_vop else -1
            head = damaged[at + 8:at + 8 + packed] == intact[at + 8:at + 8 + packed] if packed > 0 else whole
            if key:
                reference_ok = head
            elif b_vop:
                reference_ok = None
            else:
                reference_ok = head and len(refs) >= 1 and refs[-1]
            if b_vop:
                ok = whole and len(refs) >= 2 and refs[-1] and refs[-2]
            elif packed > 0:
                ok = whole and reference_ok and len(refs) >= 1 and refs[-1]
            else:
                ok = reference_ok
            if not b_vop:
                refs = (refs + [reference_ok])[-2:]
            if packed > 0:
                # The placeholder after it shows the reference picture.
                previous = reference_ok
                correct += ok
                continue
        previous = ok
        correct += ok
    return correct


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        intact_bytes = f.read()
    with open(sys.argv[2], "rb") as f:
        damaged_bytes = f.read()
    print(ceiling(intact_bytes, damaged_bytes))
