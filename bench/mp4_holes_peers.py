#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# An MP4 whose moov survived and whose media data lost 10 % of its 64 KiB
# pieces (seeded, as the clip tests zero them): the pictures each tool's
# output decodes to the intact file's (framemd5), and the error lines a
# decode of it prints, beside the ceiling: the pictures whose bytes are
# whole and whose reference pictures since the last IDR picture are whole.
# A picture counts as correct in its place: the intact file's pictures are
# matched in order.
#   bench/mp4_holes_peers.py KinotrailC input.mp4 [workdir]
import os
import shutil
import subprocess
import sys

PIECE = 64 * 1024


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def packets(path):
    out = run(["ffprobe", "-v", "error", "-show_entries", "packet=codec_type,pos,size,flags", "-of", "csv=p=0", path])
    rows = []
    for line in out.stdout.split():
        kind, size, pos, flags = (line.split(",") + ["", "", "", ""])[:4]
        if pos.isdigit():
            rows.append((kind, int(pos), int(size), "K" in flags))
    return rows


def referenced(data, pos, size):
    # nal_ref_idc of the first slice of a length-prefixed sample.
    at, end = pos, pos + size
    while at + 5 <= end:
        length = int.from_bytes(data[at:at + 4], "big")
        header = data[at + 4]
        if header & 0x1F in (1, 5):
            return header & 0x60 != 0
        at += 4 + length
    return True


def picture_md5s(path):
    out = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"])
    md5s = [line.split(",")[-1].strip() for line in out.stdout.splitlines() if line and not line.startswith("#")]
    return md5s


def error_lines(path):
    out = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"])
    return len([line for line in out.stderr.splitlines() if line.strip()])


def main():
    ours, intact = sys.argv[1], sys.argv[2]
    work = sys.argv[3] if len(sys.argv) > 3 else "/tmp/mp4-holes-peers"
    os.makedirs(work, exist_ok=True)
    data = bytearray(open(intact, "rb").read())
    rows = packets(intact)
    media_end = max(pos + size for _, pos, size, _ in rows)
    holes = []
    seed = 12345
    at = 0
    while at + PIECE <= media_end:
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        if (seed >> 16) % 10 == 0:
            holes.append((at, at + PIECE))
        at += PIECE
    holed = bytearray(data)
    for a, b in holes:
        holed[a:b] = bytes(b - a)
    holed_path = os.path.join(work, "holed.mp4")
    open(holed_path, "wb").write(holed)

    def hit(pos, size):
        return any(pos < b and a < pos + size for a, b in holes)

    videos = [(pos, size, key) for kind, pos, size, key in rows if kind == "video"]
    ceiling = chain = 0
    references_whole = False
    for pos, size, key in videos:
        whole = not hit(pos, size)
        if key:
            references_whole = whole
        elif not whole and referenced(data, pos, size):
            references_whole = False
        ceiling += whole and references_whole
    intact_md5 = picture_md5s(intact)
    known = set(intact_md5)
    print(f"{len(videos)} pictures, {len(holes)} holes of 64 KiB; ceiling {ceiling} pictures")

    tools = [
        ("KinotrailC", [ours, holed_path, "{out}.avi"], ".avi"),
        ("KinotrailC -l", [ours, holed_path, "{out}.avi", "-l"], ".avi"),
        ("ffmpeg -c copy (mkv)", ["ffmpeg", "-nostdin", "-y", "-v", "error", "-i", holed_path, "-c", "copy", "{out}.mkv"], ".mkv"),
        ("ffmpeg -c copy (avi)", ["ffmpeg", "-nostdin", "-y", "-v", "error", "-i", holed_path, "-c", "copy", "{out}.avi"], ".avi"),
        ("mkvmerge", ["mkvmerge", "-q", "-o", "{out}.mkv", holed_path], ".mkv"),
        ("mencoder", ["mencoder", holed_path, "-really-quiet", "-ovc", "copy", "-nosound", "-o", "{out}.avi"], ".avi"),
        ("gstreamer", ["gst-launch-1.0", "-q", "filesrc", "location=" + holed_path, "!", "qtdemux", "!", "h264parse",
                       "!", "matroskamux", "!", "filesink", "location={out}.mkv"], ".mkv"),
    ]
    print(f"{'tool':24} {'pictures':>9} {'correct':>8} {'error lines':>12}")
    for i, (name, args, ext) in enumerate(tools):
        if shutil.which(args[0]) is None and not os.path.exists(args[0]):
            print(f"{name:24} not installed")
            continue
        out = os.path.join(work, f"out{i}")
        args = [a.replace("{out}", out) for a in args]
        if os.path.exists(out + ext):
            os.remove(out + ext)
        run(args, timeout=600)
        if not os.path.exists(out + ext) or os.path.getsize(out + ext) == 0:
            print(f"{name:24} no output")
            continue
        md5s = picture_md5s(out + ext)
        # Each in its place: found in the intact file's order after the
        # one matched before it (a concealed picture may equal another one).
        correct = 0
        at = 0
        for m in md5s:
            if m not in known:
                continue
            try:
                at = intact_md5.index(m, at) + 1
                correct += 1
            except ValueError:
                pass
        print(f"{name:24} {len(md5s):9} {correct:8} {error_lines(out + ext):12}")


if __name__ == "__main__":
    main()
