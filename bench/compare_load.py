#!/usr/bin/env python3
"""The whole velda process loading 128 KB into the simulated emulator, against srec_cat
converting the same file to binary: binary, Intel HEX (16 and 32 data bytes a record), S28 and
S37, each with and without -v. Prints both medians, their ratio and the peak memory of both.

With --growth it loads Intel HEX files of 8 KB to 1 MB instead and prints the time per byte
between sizes (files above 128 KB wrap round, so velda exits 253 there, as it should).

Rounds alternate the two programs so that a change of the machine's load hits both alike."""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

SIZE = 0x20000

# name, srec_cat output arguments, velda's type option
FORMATS = [
    ("binary", ["-binary"], "-b"),
    ("intel hex 16", ["-intel", "-output_block_size=16"], "-h"),
    ("intel hex 32", ["-intel", "-output_block_size=32"], "-h"),
    ("s28", ["-motorola", "-address-length=3"], "-s"),
    ("s37", ["-motorola", "-address-length=4"], "-s"),
]
SREC_INPUT = {"-b": ["-binary"], "-h": ["-intel"], "-s": ["-motorola"]}


def run(argv, env=None, ok=(0,)):
    """Wall time of one run."""
    start = time.perf_counter()
    proc = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode not in ok:
        sys.exit(f"{argv[0]} failed ({proc.returncode}): {proc.stderr.decode()}")
    return elapsed


def peak_kib(argv, env=None):
    """Peak resident memory of one run, in KiB. A child forked by this script would report the
    interpreter's own size, so GNU time measures it from a small process of its own."""
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(proc.stderr.decode().split()[-1])


def write_file(tmp, name, data, srec_out):
    binary = os.path.join(tmp, "src.bin")
    with open(binary, "wb") as f:
        f.write(data)
    path = os.path.join(tmp, name)
    if srec_out == ["-binary"]:
        os.replace(binary, path)
    else:
        subprocess.run(["srec_cat", binary, "-binary", "-o", path] + srec_out, check=True)
    return path


def compare(args, tmp, env):
    data = bytes(random.Random(1).getrandbits(8) for _ in range(SIZE))
    out = os.path.join(tmp, "out.bin")
    image = os.path.join(tmp, "state", "velda", "lpt1.rom")
    print(f"{'file':14} {'-v':3} {'velda ms':>9} {'srec_cat ms':>11} {'ratio':>6} "
          f"{'velda MiB':>9} {'srec MiB':>8} {'mem ratio':>9}")
    for name, srec_out, option in FORMATS:
        path = write_file(tmp, name.replace(" ", "_"), data, srec_out)
        srec_argv = ["srec_cat", path] + SREC_INPUT[option] + ["-o", out, "-binary"]
        for verify in ([], ["-v"]):
            velda_argv = [args.velda, path, option] + verify
            vt, st = [], []
            for _ in range(args.rounds):
                vt.append(run(velda_argv, env))
                st.append(run(srec_argv))
            vm = [peak_kib(velda_argv, env) for _ in range(3)]
            sm = [peak_kib(srec_argv) for _ in range(3)]
            with open(image, "rb") as f:
                if f.read() != data:
                    sys.exit(f"the simulated emulator does not hold {name}")
            v, s = statistics.median(vt), statistics.median(st)
            pv, ps = max(vm) / 1024, max(sm) / 1024
            print(f"{name:14} {'-v' if verify else '':3} {v * 1000:9.2f} {s * 1000:11.2f} "
                  f"{v / s:6.2f} {pv:9.2f} {ps:8.2f} {pv / ps:9.2f}", flush=True)


def growth(args, tmp, env):
    rng = random.Random(2)
    sizes = [0x2000, 0x8000, 0x20000, 0x80000, 0x100000]
    rows = []
    for size in sizes:
        data = bytes(rng.getrandbits(8) for _ in range(size))
        path = write_file(tmp, f"g{size}.hex", data, ["-intel"])
        times = []
        for _ in range(args.rounds):
            times.append(run([args.velda, path, "-h"], env, ok=(0, 253)))
        rows.append((size, statistics.median(times)))
    print(f"{'bytes':>8} {'ms':>8} {'ns/byte since previous':>24}")
    for i, (size, t) in enumerate(rows):
        slope = "" if i == 0 else f"{(t - rows[i - 1][1]) * 1e9 / (size - rows[i - 1][0]):24.1f}"
        print(f"{size:8} {t * 1000:8.2f} {slope}")
    (s0, t0), (s1, t1) = rows[0], rows[-1]
    print(f"whole range: {(t1 - t0) * 1e9 / (s1 - s0):.1f} ns a byte")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("velda", nargs="?", default="build/velda")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--growth", action="store_true")
    args = parser.parse_args()
    # A RAM file system when there is one, so disk writes of the image do not time the disk.
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=base) as tmp:
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(tmp, "state"))
        env["VELDA_SIMULATE"] = "1"
        (growth if args.growth else compare)(args, tmp, env)


if __name__ == "__main__":
    main()
