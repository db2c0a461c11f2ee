#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# A round of mutated inputs through the whole binary: short clips of every
# codec family and container the program previews (AVI with div3, MPEG-4 as
# divx and Xvid, H.264 in Annex B and copied from MP4, Motion JPEG; MP3,
# AAC, AC-3 and PCM sound; MP4 with x264 + AAC, its index at the end, at
# the front, lost to a cut, its head zeroed, also from real footage;
# Matroska with H.264 + AC-3 and WebM with VP9 + Opus, whole, head zeroed
# and holed), damaged the ways downloads break (head zeroed, holes, bytes
# flipped, header sizes nudged, cut short), each run with a random choice of
# switches. Counts crashes (a signal, or any exit status but 0 and 1, as a
# sanitizer build gives), hangs (past the time limit) and, of the runs that
# end in exit 0, the previews FFmpeg decodes no frame of, and those whose
# decode shows more error lines than ERROR_BOUND though the mutation left
# the media data alone (only the head zeroed, header sizes nudged or the
# file cut: damage the preview is expected to leave behind).
#
#   bench/mutation_round.py [RUNS] [JOBS] [FAMILY...]   (defaults 5000 and 6, every family)
#
# KINOTRAIL_BIN names the binary (default build/KinotrailC); for a sanitizer
# build set ASAN_OPTIONS=exitcode=86 (and UBSAN_OPTIONS likewise), so that a
# report is told from a refusal, and TIME_LIMIT higher. Clips are made
# once and cached in build/bench-cache/mutation; every input that counted
# against the round is kept there under failures/ to be run again.
import collections
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("KINOTRAIL_BIN", os.path.join(ROOT, "build", "KinotrailC"))
CACHE = os.path.join(ROOT, "build", "bench-cache", "mutation")
TIME_LIMIT = int(os.environ.get("TIME_LIMIT", "60"))
# Decode error lines an exit-0 preview may show, past those FFmpeg shows
# decoding the family's own clip, when its input's media data was left
# whole (a picture cut by the end, a reference lost with the head).
ERROR_BOUND = 5
REAL = "/usr/share/doc/opencv-doc/examples/data/"

SOURCE = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=sample_rate=44100:duration=3"
X264 = " -c:v libx264 -preset veryfast -g 25 -bf 2 -pix_fmt yuv420p -c:a aac -b:a 96k"
FILM = "-i " + REAL + "Megamind.avi -t 4"
STREET = "-i " + REAL + "vtest.avi -t 6 -f lavfi -i sine=sample_rate=48000:duration=6 -map 0:v -map 1:a"
# Each family: how FFmpeg makes it (None: derived from another family by
# the function beside it), the file name extension, and the -c name of its
# video (None where -c does not name it).
CLIPS = {
    "div3-mp3": (SOURCE + " -c:v msmpeg4 -vtag div3 -g 25 -q:v 4 -c:a libmp3lame -b:a 96k", "avi", "div3"),
    "divx-pcm": (SOURCE + " -c:v mpeg4 -vtag DIVX -g 25 -q:v 4 -c:a pcm_s16le", "avi", "divx"),
    "xvid-ac3": (SOURCE + " -c:v mpeg4 -vtag XVID -g 25 -bf 2 -q:v 4 -c:a ac3 -b:a 128k", "avi", "xvid"),
    "h264-mp3": (SOURCE + " -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a libmp3lame", "avi", "h264"),
    "mjpg-pcm": (SOURCE + " -c:v mjpeg -q:v 5 -c:a pcm_u8 -ac 1 -ar 11025", "avi", "mjpg"),
    "avc1-aac": (None, "avi", "h264"),
    "mp4-moov-end": (SOURCE + X264 + " -f mp4", "mp4", "h264"),
    "mp4-faststart": (SOURCE + X264 + " -movflags +faststart -f mp4", "mp4", "h264"),
    "mp4-film": (FILM + " -vf crop=720:528 -c:v libx264 -preset veryfast -g 24 -bf 2 -pix_fmt yuv420p"
                 " -c:a aac -b:a 96k -f mp4", "mp4", "h264"),
    "mp4-street-faststart": (STREET + " -vf scale=640:480 -c:v libx264 -preset veryfast -g 20 -pix_fmt yuv420p"
                             " -c:a aac -b:a 96k -movflags +faststart -f mp4", "mp4", "h264"),
    "mp4-moovless": (None, "mp4", "h264"),
    "mp4-head-zeroed": (None, "mp4", "h264"),
    "mkv-h264-ac3": (FILM + " -c:v libx264 -preset veryfast -g 24 -pix_fmt yuv420p -c:a ac3 -b:a 128k -f matroska",
                     "mkv", "h264"),
    "webm-vp9-opus": (SOURCE + " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 -b:v 400k -c:a libopus"
                      " -ar 48000 -f webm", "webm", None),
    "mkv-head-zeroed": (None, "mkv", "h264"),
    "mkv-holed": (None, "mkv", "h264"),
    "webm-head-zeroed": (None, "webm", None),
    "webm-holed": (None, "webm", None),
    "mp4-faststart-head-zeroed": (None, "mp4", "h264"),
}


def derived(name, paths):
    """The bytes of a family made from another by damage of its own kind."""
    def read(other):
        with open(paths[other], "rb") as f:
            return bytearray(f.read())
    if name == "mp4-moovless":
        data = read("mp4-moov-end")
        return data[:len(data) * 6 // 10]  # the moov stands at the end: a cut takes it
    if name == "mp4-head-zeroed":
        data = read("mp4-film")
        data[:65536] = bytes(65536)
        return data
    if name in ("mkv-head-zeroed", "webm-head-zeroed", "mp4-faststart-head-zeroed"):
        data = read({"mkv": "mkv-h264-ac3", "webm": "webm-vp9-opus", "mp4": "mp4-street-faststart"}[name[:name.index("-")]])
        data[:65536] = bytes(65536)  # a faststart file loses its index with its head
        return data
    if name in ("mkv-holed", "webm-holed"):
        data = read("mkv-h264-ac3" if name == "mkv-holed" else "webm-vp9-opus")
        rnd = random.Random(7)
        for at in range(0, len(data), 16384):
            if rnd.random() < 0.1:
                data[at:at + 16384] = bytes(len(data[at:at + 16384]))
        return data
    raise KeyError(name)


def ffmpeg(args, out):
    subprocess.run("ffmpeg -nostdin -y -v error " + args + " -threads 1 " + out, shell=True, check=True)


def make_clips(families):
    os.makedirs(CACHE, exist_ok=True)
    paths = {}
    for name, (args, ext, _) in CLIPS.items():
        path = os.path.join(CACHE, name + "." + ext)
        if not os.path.exists(path):
            if name == "avc1-aac":
                mp4 = os.path.join(CACHE, "avc1-aac.mp4")
                ffmpeg(SOURCE + " -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac -f mp4", mp4)
                ffmpeg("-i " + mp4 + " -c copy -tag:v avc1", path)
            elif args is None:
                with open(path, "wb") as f:
                    f.write(derived(name, paths))
            else:
                ffmpeg(args, path)
        paths[name] = path
    return {name: path for name, path in paths.items() if not families or name in families}


def own_errors(clips):
    """The decode error lines of each family's clip as it is."""
    return {name: decode(path)[1] for name, path in clips.items()}


def header_size_fields(data):
    """Offsets of the size fields of the header structure: the chunks of an
    AVI's header list, the boxes of an MP4 down to its sample tables, the
    elements of a Matroska file's head (their size's last byte)."""
    fields = []

    def walk(at, end):
        while at + 8 <= end and at + 8 <= len(data):
            size = struct.unpack_from("<I", data, at + 4)[0]
            fields.append(at + 4)
            if data[at:at + 4] == b"LIST":
                walk(at + 12, min(at + 8 + size, len(data)))
            at += 8 + size + (size & 1)

    def boxes(at, end):
        while at + 8 <= end:
            size = struct.unpack_from(">I", data, at)[0]
            tag = bytes(data[at + 4:at + 8])
            if size < 8:
                break
            fields.append(("be", at))
            if tag in (b"moov", b"trak", b"mdia", b"minf", b"stbl"):
                boxes(at + 8, min(at + size, end))
            at += size

    if len(data) > 24 and data[12:16] == b"LIST":
        fields.append(16)
        walk(24, 20 + struct.unpack_from("<I", data, 16)[0])
    elif len(data) > 8 and data[4:8] in (b"ftyp", b"moov", b"mdat", b"free", b"wide"):
        boxes(0, len(data))
    elif data[:4] == b"\x1a\x45\xdf\xa3":
        # Element IDs of the head; a size byte follows each.
        for element in (b"\x1a\x45\xdf\xa3", b"\x18\x53\x80\x67", b"\x11\x4d\x9b\x74", b"\x15\x49\xa9\x66",
                        b"\x16\x54\xae\x6b", b"\xae", b"\xe0", b"\xe1", b"\x63\xa2", b"\x1f\x43\xb6\x75"):
            at = data.find(element, 0, 65536)
            if at >= 0 and at + len(element) < len(data):
                fields.append(("ebml", at + len(element)))
    return fields


def nudge(data, field, rnd):
    step = rnd.choice([-2, -1, 1, 2, 7, 1000])
    if isinstance(field, int):
        value = (struct.unpack_from("<I", data, field)[0] + step) & 0xFFFFFFFF
        struct.pack_into("<I", data, field, value)
    elif field[0] == "be":
        value = (struct.unpack_from(">I", data, field[1])[0] + step) & 0xFFFFFFFF
        struct.pack_into(">I", data, field[1], value)
    else:
        # The EBML size's first byte; its length marker kept, its value moved.
        first = data[field[1]]
        if first:
            marker = 1 << (first.bit_length() - 1)
            low = (first & (marker - 1)) + step
            data[field[1]] = marker | (low & (marker - 1))


# Mutations that leave the media data whole: the preview may show no more
# decode errors than ERROR_BOUND after these alone.
HEAD_ONLY = {"head", "size", "cut"}


def mutate(data, rnd):
    data = bytearray(data)
    kinds = []
    for _ in range(rnd.randint(1, 4)):
        kind = rnd.choice(["head", "hole", "flip", "size", "cut", "flips"])
        kinds.append(kind)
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
                nudge(data, rnd.choice(fields), rnd)
        elif kind == "cut":
            del data[rnd.randint(n // 4, n):]
        if len(data) < 64:
            break
    return bytes(data), kinds


def switches(name, rnd):
    args = []
    codec = CLIPS[name][2]
    if rnd.random() < 0.4:
        args += ["-c", rnd.choice(([codec] * 3 if codec else []) + ["div3", "divx", "xvid", "h264", "mjpg"])]
    if rnd.random() < 0.2:
        args += ["-h", "320", "-v", "240"]
    if rnd.random() < 0.15:
        args += ["-n", str(rnd.choice([1, 2, 3, 10]))]
    if rnd.random() < 0.15:
        args += ["-s", str(rnd.choice([20000, 100000, 400000, 5000000]))]
    if rnd.random() < 0.15:
        args += ["-k", str(rnd.choice([1, 2, 3, 5, 50]))]
    if rnd.random() < 0.15:
        args += ["-a", "-t", "-l"]
    else:
        for flag, chance in (("-a", 0.5), ("-l", 0.2), ("-t", 0.2)):
            if rnd.random() < chance:
                args.append(flag)
    if rnd.random() < 0.2:
        args.append("-f")
    return args


def decode(path):
    """Pictures FFmpeg decodes of the preview's video, and its error lines."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", path], capture_output=True, text=True,
                           timeout=TIME_LIMIT)
    text = probe.stdout.strip().splitlines()
    frames = int(text[0]) if text and text[0].isdigit() else 0
    return frames, len([line for line in probe.stderr.splitlines() if line.strip()])


def error_class(errors):
    for bound in (0, 1, 5, 20, 100):
        if errors <= bound:
            return "<=%d" % bound
    return ">100"


def one_run(index, seed, clips, baseline, work):
    rnd = random.Random(seed * 1000003 + index)
    name = rnd.choice(sorted(clips))
    with open(clips[name], "rb") as f:
        data, kinds = mutate(f.read(), rnd)
    args = switches(name, rnd)
    folder = tempfile.mkdtemp(dir=work)
    source = os.path.join(folder, "in." + CLIPS[name][1])
    preview = os.path.join(folder, "out.avi")
    with open(source, "wb") as f:
        f.write(data)
    verdict = "refused"
    errors = None
    try:
        run = subprocess.run([BIN, source, preview] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, timeout=TIME_LIMIT, cwd=folder)
        # The program ends with 0 or 1 only: anything else is a signal or a
        # sanitizer's report (a sanitizer build run with exitcode=86).
        if run.returncode not in (0, 1):
            verdict = "crash"
        elif re.search(rb"runtime error:|AddressSanitizer|LeakSanitizer", run.stderr):
            verdict = "sanitizer"
        elif run.returncode == 0:
            frames, errors = decode(preview) if os.path.exists(preview) else (0, 0)
            if frames == 0:
                verdict = "nothing-decodes"
            elif errors > baseline[name] + ERROR_BOUND and set(kinds) <= HEAD_ONLY:
                verdict = "errors-undamaged"
            else:
                verdict = "written"
    except subprocess.TimeoutExpired:
        verdict = "hang"
    if verdict not in ("written", "refused"):
        kept = os.path.join(CACHE, "failures", "%s-%s-%d-%d" % (verdict, name, seed, index))
        os.makedirs(kept, exist_ok=True)
        shutil.copy(source, os.path.join(kept, os.path.basename(source)))
        with open(os.path.join(kept, "args"), "w") as f:
            f.write(" ".join(args) + "\n" + " ".join(kinds) + "\n")
    shutil.rmtree(folder, ignore_errors=True)
    return name, verdict, errors, set(kinds) <= HEAD_ONLY


VERDICTS = ("written", "refused", "nothing-decodes", "errors-undamaged", "crash", "hang", "sanitizer")


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    seed = int(os.environ.get("SEED", "1"))
    clips = make_clips(set(sys.argv[3:]))
    baseline = own_errors(clips)
    work = tempfile.mkdtemp(prefix="mutation-")
    counts = collections.Counter()
    errors = collections.Counter()
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, verdict, error_lines, whole in pool.map(lambda i: one_run(i, seed, clips, baseline, work), range(runs)):
            counts[verdict] += 1
            counts[(name, verdict)] += 1
            counts[name] += 1
            if error_lines is not None:
                errors[("media data whole" if whole else "media data damaged", error_class(error_lines))] += 1
    shutil.rmtree(work, ignore_errors=True)
    print("runs %d (seed %d, %s)" % (runs, seed, os.path.relpath(BIN, ROOT)))
    print("| family | runs | " + " | ".join(VERDICTS) + " |")
    print("|---" * (len(VERDICTS) + 2) + "|")
    for name in sorted(clips) + ["all"]:
        row = [counts[name] if name != "all" else runs]
        row += [counts[(name, v)] if name != "all" else counts[v] for v in VERDICTS]
        print("| %s | %s |" % (name, " | ".join(str(x) for x in row)))
    print("Decode error lines of each family's own clip: " +
          ", ".join("%s %d" % (name, baseline[name]) for name in sorted(clips)))
    print("Decode error lines of exit-0 previews:")
    for whole in ("media data whole", "media data damaged"):
        print("  %-19s %s" % (whole + ":", ", ".join("%s %d" % (c, errors[(whole, c)])
                                                      for c in ("<=0", "<=1", "<=5", "<=20", "<=100", ">100"))))
    return 1 if any(counts[v] for v in VERDICTS[2:]) else 0


if __name__ == "__main__":
    sys.exit(main())
