#!/usr/bin/env python3
"""Loads a 128 KB Intel HEX file with the whole velda process into the simulated emulator, and
converts the same file to binary with srec_cat; prints both median times, their ratio and
velda's peak memory."""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv, env=None):
    start = time.perf_counter()
    proc = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed ({proc.returncode}): {proc.stderr.decode()}")
    return elapsed


def peak_kib(argv, env=None):
    """Peak resident memory of one run. A child of this script would report the forked
    interpreter's size, so GNU time measures it from a small process of its own."""
    if not os.path.exists("/usr/bin/time"):
        return None
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(proc.stderr.decode().split()[-1])


def main():
    velda = sys.argv[1] if len(sys.argv) > 1 else "build/velda"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    with tempfile.TemporaryDirectory() as tmp:
        binary = os.path.join(tmp, "fw.bin")
        hexfile = os.path.join(tmp, "fw.hex")
        rng = random.Random(1)
        with open(binary, "wb") as f:
            f.write(bytes(rng.getrandbits(8) for _ in range(0x20000)))
        subprocess.run(["srec_cat", binary, "-binary", "-o", hexfile, "-intel"], check=True)
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(tmp, "state"))
        out = os.path.join(tmp, "out.bin")

        velda_times, srec_times = [], []
        for _ in range(rounds):
            velda_times.append(run([velda, hexfile, "-h"], env))
            srec_times.append(run(["srec_cat", hexfile, "-intel", "-o", out, "-binary"]))
        velda_peak = peak_kib([velda, hexfile, "-h"], env)
        srec_peak = peak_kib(["srec_cat", hexfile, "-intel", "-o", out, "-binary"])
        with open(os.path.join(tmp, "state", "velda", "lpt1.rom"), "rb") as f:
            if f.read() != open(binary, "rb").read():
                sys.exit("the simulated emulator does not hold the file")

        v, s = statistics.median(velda_times), statistics.median(srec_times)
        print(f"velda load      {v * 1000:8.1f} ms (median of {rounds})")
        print(f"srec_cat to bin {s * 1000:8.1f} ms")
        print(f"ratio           {v / s:8.2f}")
        if velda_peak is not None:
            print(f"velda peak RSS  {velda_peak / 1024:8.1f} MiB (srec_cat {srec_peak / 1024:.1f} MiB)")


if __name__ == "__main__":
    main()
