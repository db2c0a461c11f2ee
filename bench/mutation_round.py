#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# A round of mutated inputs through the whole binary: short clips of every
# codec family the program previews (div3, MPEG-4 as divx and Xvid, H.264
# in Annex B and copied from MP4, Motion JPEG; MP3, AAC, AC-3 and PCM
# sound), damaged the ways downloads break (head zeroed, holes, bytes
# flipped, header sizes nudged, cut short), each run with a random choice of
# switches. Counts crashes (a signal, or any exit status but 0 and 1, as a
# sanitizer build gives), hangs (past the time limit) and, of
# the runs that end in exit 0, the previews FFmpeg decodes no frame of.
#
#   bench/mutation_round.py [RUNS] [JOBS]      (defaults 5000 and 6)
#
# KINOTRAIL_BIN names the binary (default build/KinotrailC); for a sanitizer
# build set ASAN_OPTIONS=exitcode=86 (and UBSAN_OPTIONS likewise), so that a
# report is told from a refusal. Clips are made
# once and cached in build/bench-cache/mutation; every input that counted
# against the round is kept there under failures/ to be run again.
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("KINOTRAIL_BIN", os.path.join(ROOT, "build", "KinotrailC"))
CACHE = os.path.join(ROOT, "build", "bench-cache", "mutation")
TIME_LIMIT = 60

SOURCE = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=sample_rate=44100:duration=3"
CLIPS = {
    "div3-mp3": (SOURCE + " -c:v msmpeg4 -vtag div3 -g 25 -q:v 4 -c:a libmp3lame -b:a 96k", "avi"),
    "divx-pcm": (SOURCE + " -c:v mpeg4 -vtag DIVX -g 25 -q:v 4 -c:a pcm_s16le", "avi"),
    "xvid-ac3": (SOURCE + " -c:v mpeg4 -vtag XVID -g 25 -bf 2 -q:v 4 -c:a ac3 -b:a 128k", "avi"),
    "h264-mp3": (SOURCE + " -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a libmp3lame", "avi"),
    "mjpg-pcm": (SOURCE + " -c:v mjpeg -q:v 5 -c:a pcm_u8 -ac 1 -ar 11025", "avi"),
    "avc1-aac": (None, "avi"),
}
CODECS = {"div3-mp3": "div3", "divx-pcm": "divx", "xvid-ac3": "xvid", "h264-mp3": "h264", "mjpg-pcm": "mjpg",
          "avc1-aac": "h264"}


def ffmpeg(args, out):
    subprocess.run("ffmpeg -nostdin -y -v error " + args + " -threads 1 " + out, shell=True, check=True)


def make_clips():
    os.makedirs(CACHE, exist_ok=True)
    paths = {}
    for name, (args, ext) in CLIPS.items():
        path = os.path.join(CACHE, name + "." + ext)
        if not os.path.exists(path):
            if name == "avc1-aac":
                mp4 = os.path.join(CACHE, "avc1-aac.mp4")
                ffmpeg(SOURCE + " -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac -f mp4", mp4)
                ffmpeg("-i " + mp4 + " -c copy -tag:v avc1", path)
            else:
                ffmpeg(args, path)
        paths[name] = path
    return paths


def header_size_fields(data):
    """Offsets of the size fields of the chunks in the header list."""
    fields = []

    def walk(at, end):
        while at + 8 <= end and at + 8 <= len(data):
            size = struct.unpack_from("<I", data, at + 4)[0]
            fields.append(at + 4)
            if data[at:at + 4] == b"LIST":
                walk(at + 12, min(at + 8 + size, len(data)))
            at += 8 + size + (size & 1)

    if len(data) > 24 and data[12:16] == b"LIST":
        fields.append(16)
        walk(24, 20 + struct.unpack_from("<I", data, 16)[0])
    return fields


def mutate(data, rnd):
    data = bytearray(data)
    for _ in range(rnd.randint(1, 4)):
        kind = rnd.choice(["head", "hole", "flip", "size", "cut", "flips"])
        n = len(data)
        if kind == "head":
            end = rnd.randint(64, min(n, 65536))
            data[:end] = bytes(end)
        elif kind == "hole":
            at = rnd.randrange(n)
            length = min(rnd.choice([16, 512, 4096, 65536]), n - at)
            data[at:at + length] = bytes(length)
        elif kind == "flip":
            at = rnd.randrange(n)
            data[at] ^= 1 << rnd.randrange(8)
        elif kind == "flips":
            for _ in range(rnd.randint(2, 64)):
                data[rnd.randrange(n)] = rnd.randrange(256)
        elif kind == "size":
            fields = header_size_fields(data)
            if fields:
                at = rnd.choice(fields)
                value = (struct.unpack_from("<I", data, at)[0] + rnd.choice([-2, -1, 1, 2, 7, 1000])) & 0xFFFFFFFF
                struct.pack_into("<I", data, at, value)
        elif kind == "cut":
            del data[rnd.randint(n // 4, n):]
        if len(data) < 64:
            break
    return bytes(data)


def switches(name, rnd):
    args = []
    if rnd.random() < 0.5:
        args += ["-c", rnd.choice([CODECS[name]] * 3 + ["div3", "divx", "xvid", "h264", "mjpg"])]
    if rnd.random() < 0.3:
        args += ["-h", "320", "-v", "240"]
    for flag, chance in (("-a", 0.5), ("-l", 0.2), ("-t", 0.2), ("-f", 0.2)):
        if rnd.random() < chance:
            args.append(flag)
    return args


def decodable_frames(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", path], capture_output=True, text=True,
                           timeout=TIME_LIMIT)
    text = probe.stdout.strip().splitlines()
    return int(text[0]) if text and text[0].isdigit() else 0


def one_run(index, seed, clips, work):
    rnd = random.Random(seed * 1000003 + index)
    name = rnd.choice(sorted(clips))
    with open(clips[name], "rb") as f:
        data = mutate(f.read(), rnd)
    args = switches(name, rnd)
    folder = tempfile.mkdtemp(dir=work)
    source = os.path.join(folder, "in.avi")
    preview = os.path.join(folder, "out.avi")
    with open(source, "wb") as f:
        f.write(data)
    verdict = "refused"
    try:
        run = subprocess.run([BIN, source, preview] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, timeout=TIME_LIMIT, cwd=folder)
        # The program ends with 0 or 1 only: anything else is a signal or a
        # sanitizer's report (a sanitizer build run with exitcode=86).
        if run.returncode not in (0, 1):
            verdict = "crash"
        elif run.returncode == 0:
            verdict = "written" if os.path.exists(preview) and decodable_frames(preview) > 0 else "nothing-decodes"
    except subprocess.TimeoutExpired:
        verdict = "hang"
    if verdict in ("crash", "hang", "nothing-decodes"):
        kept = os.path.join(CACHE, "failures", "%s-%d-%d" % (verdict, seed, index))
        os.makedirs(kept, exist_ok=True)
        shutil.copy(source, os.path.join(kept, "in.avi"))
        with open(os.path.join(kept, "args"), "w") as f:
            f.write(" ".join(args) + "\n")
    shutil.rmtree(folder, ignore_errors=True)
    return name, verdict


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    seed = int(os.environ.get("SEED", "1"))
    clips = make_clips()
    work = tempfile.mkdtemp(prefix="mutation-")
    counts = {}
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, verdict in pool.map(lambda i: one_run(i, seed, clips, work), range(runs)):
            counts.setdefault(verdict, 0)
            counts[verdict] += 1
            counts.setdefault((name, verdict), 0)
            counts[(name, verdict)] += 1
    shutil.rmtree(work, ignore_errors=True)
    print("runs %d (seed %d)" % (runs, seed))
    for verdict in ("written", "refused", "nothing-decodes", "crash", "hang"):
        by_clip = ", ".join("%s %d" % (name, counts.get((name, verdict), 0)) for name in sorted(clips))
        print("%-16s %5d   (%s)" % (verdict, counts.get(verdict, 0), by_clip))
    return 1 if any(counts.get(v, 0) for v in ("nothing-decodes", "crash", "hang")) else 0


if __name__ == "__main__":
    sys.exit(main())
