#!/usr/bin/env python3
"""Times shell commands in interleaved rounds: each round runs every command once, the order
turned by one place from round to round, after a round of warm-up. A machine whose speed drifts
during a benchmark (a shared host, a CPU whose clock moves) then slows every contender of a round
alike, so the ratio of two commands within one round keeps what a ratio of medians taken minutes
apart loses.

  interleaved.py --runs N --prepare CMD --export-json FILE -n NAME CMD [-n NAME CMD ...]

Each timing is the wall time of `sh -c CMD` less the median time of `sh -c true`, the shell's own
start. FILE receives {"results": [{"command": NAME, "median": s, "times": [s per round]}]}, in the
order the commands were given; times[k] of every command come from the same round k.
"""
import argparse
import json
import statistics
import subprocess
import sys
import time


def run(command):
    started = time.perf_counter()
    subprocess.run(["sh", "-c", command], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--prepare", default="true")
    parser.add_argument("--export-json", required=True)
    parser.add_argument("-n", dest="names", action="append", required=True)
    parser.add_argument("commands", nargs="+")
    args = parser.parse_intermixed_args()
    if len(args.names) != len(args.commands):
        sys.exit("interleaved.py: one -n NAME per command")
    shell = statistics.median(run("true") for _ in range(20))
    count = len(args.commands)
    times = [[] for _ in range(count)]
    for round_ in range(args.runs + 1):
        for step in range(count):
            which = (round_ + step) % count
            run(args.prepare)
            took = max(run(args.commands[which]) - shell, 0.0)
            if round_ > 0:
                times[which].append(took)
    results = [{"command": name, "median": statistics.median(t), "times": t}
               for name, t in zip(args.names, times)]
    with open(args.export_json, "w") as f:
        json.dump({"results": results}, f)


if __name__ == "__main__":
    main()
