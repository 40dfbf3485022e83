#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The lean reference that bench_history holds read_all + aggregate_daily against.

Reads a history.csv with csv.reader, parses the same fields (trimmed cells, minute
cells as integers, rows without a date, start or end dropped), sorts newest start
first, and sums the focus phases per day, newest date first. Prints the best CPU
time in milliseconds over the given number of runs.

    history_reference.py FILE RUNS
"""
import csv
import sys
import time

COLUMNS = ["日期", "集中精力", "短暂休息", "长休息", "开始时间", "结束时间"]


def read_and_aggregate(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = csv.reader(f)
        header = next(rows, [])
        places = [header.index(name) if name in header else None for name in COLUMNS]
        records = []
        for row in rows:
            if not row:
                continue
            cells = [row[p].strip() if p is not None and p < len(row) else "" for p in places]
            try:
                minutes = [int(c) if c else None for c in cells[1:4]]
            except ValueError:
                continue
            if cells[0] and cells[4] and cells[5]:
                records.append((cells[0], minutes[0], minutes[1], minutes[2], cells[4], cells[5]))
    records.sort(key=lambda r: r[4], reverse=True)
    days = {}
    for record in records:
        day = days.setdefault(record[0], [0, 0])
        if record[1] is not None:
            day[0] += 1
            day[1] += record[1]
    return records, sorted(days.items(), reverse=True)


def main():
    path, runs = sys.argv[1], int(sys.argv[2])
    best = float("inf")
    for _ in range(runs):
        start = time.process_time()
        read_and_aggregate(path)
        best = min(best, time.process_time() - start)
    print(f"{best * 1e3:.3f}")


if __name__ == "__main__":
    main()
