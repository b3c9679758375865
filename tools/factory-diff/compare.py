#!/usr/bin/env python3
"""Compares two folders of renders made by render_all.sh, file by file.

For each pair prints the difference's RMS relative to the reference render's RMS, in dB, and
the peak difference relative to its peak. Exits 1 when a file is missing, the lengths differ
or any relative RMS difference reaches the limit (default -100 dB).

    python3 tools/factory-diff/compare.py REFERENCE-DIR NEW-DIR [LIMIT-DB]
"""
import array
import math
import os
import struct
import sys


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            samples = array.array("f")
            samples.frombytes(body[: len(body) // 4 * 4])
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[5] != 32 or fmt[0] not in (3, 0xFFFE):
        raise ValueError(f"{path}: not a 32-bit float WAV file")
    return samples


def db(x):
    return -math.inf if x <= 0 else 20 * math.log10(x)


def main():
    ref_dir, new_dir = sys.argv[1], sys.argv[2]
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else -100.0
    worst, failed = -math.inf, False
    names = sorted(n for n in os.listdir(ref_dir) if n.endswith(".wav"))
    if not names:
        print(f"no renders in {ref_dir}")
        return 1
    for name in names:
        other = os.path.join(new_dir, name)
        if not os.path.exists(other):
            print(f"{name}: missing from {new_dir}")
            failed = True
            continue
        a, b = read_float_wav(os.path.join(ref_dir, name)), read_float_wav(other)
        if len(a) != len(b):
            print(f"{name}: {len(a)} samples against {len(b)}")
            failed = True
            continue
        level = math.sqrt(sum(x * x for x in a) / len(a))
        diff = math.sqrt(sum((x - y) ** 2 for x, y in zip(a, b)) / len(a))
        peak = max(abs(x) for x in a)
        peak_diff = max(abs(x - y) for x, y in zip(a, b))
        rel = db(diff / level) if level > 0 else (-math.inf if diff == 0 else math.inf)
        worst = max(worst, rel)
        failed |= rel >= limit
        print(f"{rel:8.1f} dB rms  {db(peak_diff / peak) if peak > 0 else -math.inf:8.1f} dB peak  {name}")
    print(f"worst {worst:.1f} dB relative to the level (limit {limit:.0f} dB): {'FAIL' if failed else 'ok'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
