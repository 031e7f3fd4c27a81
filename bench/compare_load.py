#!/usr/bin/env python3
"""The whole velda process loading 128 KB of random data into the simulated emulator, against
srec_cat and objcopy converting the same file to binary: binary, Intel HEX (16 and 32 data
bytes a record), S19 (64 KB, all its 16-bit addresses hold), S28 and S37, each with and without
-v. Prints the three medians, velda's ratio to each and the peak memory of all three.

With --growth it loads Intel HEX files of 8 KB to 1 MB instead and prints the time per byte
between sizes (files above 128 KB wrap round, so velda exits 253 there, as it should).

Rounds alternate the programs so that a change of the machine's load hits all alike."""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

SIZE = 0x20000

# name, size, srec_cat output arguments, velda's type option
FORMATS = [
    ("binary", SIZE, ["-binary"], "-b"),
    ("intel hex 16", SIZE, ["-intel", "-output_block_size=16"], "-h"),
    ("intel hex 32", SIZE, ["-intel", "-output_block_size=32"], "-h"),
    ("s19", 0x10000, ["-motorola", "-address-length=2"], "-s"),
    ("s28", SIZE, ["-motorola", "-address-length=3"], "-s"),
    ("s37", SIZE, ["-motorola", "-address-length=4"], "-s"),
]
SREC_INPUT = {"-b": ["-binary"], "-h": ["-intel"], "-s": ["-motorola"]}
OBJCOPY_INPUT = {"-b": "binary", "-h": "ihex", "-s": "srec"}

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
    # One generator for the whole image: a generator made anew per byte repeats its first byte.
    data = random.Random(1).randbytes(SIZE)
    out = os.path.join(tmp, "out.bin")
    image = os.path.join(tmp, "state", "velda", "lpt1.rom")
    print(f"{'file':14} {'-v':3} {'srec_cat ms':>11} {'objcopy ms':>10} {'velda ms':>9} "
          f"{'/srec_cat':>9} {'/objcopy':>8} {'velda MiB':>9} {'srec MiB':>8} "
          f"{'objc MiB':>8} {'mem/srec':>8} {'mem/objc':>8}")
    for name, size, srec_out, option in FORMATS:
        part = data[:size]
        path = write_file(tmp, name.replace(" ", "_"), part, srec_out)
        srec_argv = ["srec_cat", path] + SREC_INPUT[option] + ["-o", out, "-binary"]
        objcopy_argv = ["objcopy", "-I", OBJCOPY_INPUT[option], "-O", "binary", path, out]
        for argv in (srec_argv, objcopy_argv):
            run(argv)
            with open(out, "rb") as f:
                if f.read() != part:
                    sys.exit(f"{argv[0]} does not convert {name} back to its data")
        for verify in ([], ["-v"]):
            velda_argv = [args.velda, path, option] + verify
            vt, st, ot = [], [], []
            for _ in range(args.rounds):
                vt.append(run(velda_argv, env))
                st.append(run(srec_argv))
                ot.append(run(objcopy_argv))
            vm = [peak_kib(velda_argv, env) for _ in range(3)]
            sm = [peak_kib(srec_argv) for _ in range(3)]
            om = [peak_kib(objcopy_argv) for _ in range(3)]
            with open(image, "rb") as f:
                if f.read(size) != part:
                    sys.exit(f"the simulated emulator does not hold {name}")
            v, s, o = (statistics.median(t) for t in (vt, st, ot))
            pv, ps, po = (max(m) / 1024 for m in (vm, sm, om))
            print(f"{name:14} {'-v' if verify else '':3} {s * 1000:11.2f} {o * 1000:10.2f} "
                  f"{v * 1000:9.2f} {v / s:9.2f} {v / o:8.2f} {pv:9.2f} {ps:8.2f} "
                  f"{po:8.2f} {pv / ps:8.2f} {pv / po:8.2f}", flush=True)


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
