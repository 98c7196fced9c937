"""One heartbeat's readings through psutil, the way a small agent written in
Python would take them: CPU times, memory, the system drive, the network
counters and every process's CPU times and memory. Prints the median time of
one reading in seconds, over the given number of readings (after one reading
that fills psutil's process table)."""
import statistics
import sys
import time

import psutil


def reading():
    psutil.cpu_times()
    psutil.cpu_percent(interval=None)
    psutil.virtual_memory()
    psutil.disk_usage("/")
    psutil.net_io_counters()
    rows = []
    for p in psutil.process_iter(["name", "cpu_times", "memory_info", "num_threads"]):
        info = p.info
        rows.append((p.pid, info["name"], p.cpu_percent(interval=None), info["memory_info"], info["num_threads"]))
    return rows


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    reading()
    times = []
    processes = 0
    for _ in range(count):
        start = time.perf_counter()
        processes = len(reading())
        times.append(time.perf_counter() - start)
    print(f"{statistics.median(times):.9f} {processes}")


main()
