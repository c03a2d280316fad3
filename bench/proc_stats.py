"""Readings of a running process from /proc, for the benchmarks."""
import os


def rss_kb(pid):
    """The resident memory of `pid` in KiB; 0 once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    """Every process below `pid`, children first."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        try:
            for tid in os.listdir(f"/proc/{parent}/task"):
                with open(f"/proc/{parent}/task/{tid}/children") as f:
                    for child in f.read().split():
                        found.append(int(child))
                        todo.append(int(child))
        except OSError:
            pass
    return found
