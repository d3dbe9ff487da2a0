#!/usr/bin/python3
"""What it costs to get an unpacked release onto the disk before the install journal names it.

Writes a release-shaped tree (files of the given count and total size in a few folders) without
syncing it, as the unpack and the delta leave staging/, then times the ways of making it last:

  syncfs      one syncfs() of the file system holding the tree
  fdatasync   fdatasync() of every file, then fsync() of every folder

and, after renaming every file into a second tree as the install does, the ways of making the
renames last:

  moves-syncfs  one syncfs()
  moves-fsync   fsync() of every folder a rename touched (both ends)

Each case runs on a fresh tree, several times; the median is printed. Usage:
  bench/sync_cost.py DIR [runs]
DIR must be on the file system under test (the launcher's folder's); it is left empty.
"""

import ctypes
import os
import shutil
import statistics
import sys
import time

libc = ctypes.CDLL(None, use_errno=True)

SHAPES = [
    # (name, files, total bytes)
    ("6 files, 8 MB", 6, 8 << 20),
    ("300 files, 100 MB", 300, 100 << 20),
    ("3000 files, 300 MB", 3000, 300 << 20),
]
FOLDERS = 20


def syncfs(path):
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        if libc.syncfs(fd) != 0:
            raise OSError(ctypes.get_errno(), "syncfs")
    finally:
        os.close(fd)


def fsync_folder(path):
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def write_tree(root, files, total):
    size = total // files
    block = os.urandom(min(size, 1 << 20)) if size else b""
    names = []
    for i in range(files):
        folder = os.path.join(root, "d%02d" % (i % FOLDERS))
        os.makedirs(folder, exist_ok=True)
        name = os.path.join(folder, "f%05d" % i)
        with open(name, "wb") as f:
            left = size
            while left > 0:
                f.write(block[:left])
                left -= len(block)
        names.append(name)
    return names


def data_syncfs(root, names):
    syncfs(root)


def data_fdatasync(root, names):
    for name in names:
        fd = os.open(name, os.O_RDONLY)
        try:
            os.fdatasync(fd)
        finally:
            os.close(fd)
    for folder in sorted({os.path.dirname(n) for n in names}) + [root]:
        fsync_folder(folder)


def move_all(root, target, names):
    touched = set()
    for name in names:
        to = os.path.join(target, os.path.relpath(name, root))
        os.makedirs(os.path.dirname(to), exist_ok=True)
        os.rename(name, to)
        touched.add(os.path.dirname(name))
        touched.add(os.path.dirname(to))
    return sorted(touched) + [target]


def run(base, files, total, runs):
    results = {"syncfs": [], "fdatasync": [], "moves-syncfs": [], "moves-fsync": []}
    for r in range(runs):
        for way, sync in (("syncfs", data_syncfs), ("fdatasync", data_fdatasync)):
            root = os.path.join(base, "staging")
            target = os.path.join(base, "installed")
            names = write_tree(root, files, total)
            start = time.monotonic()
            sync(root, names)
            results[way].append(time.monotonic() - start)
            touched = move_all(root, target, names)
            start = time.monotonic()
            if way == "syncfs":
                syncfs(target)
                results["moves-syncfs"].append(time.monotonic() - start)
            else:
                for folder in touched:
                    fsync_folder(folder)
                results["moves-fsync"].append(time.monotonic() - start)
            shutil.rmtree(root, ignore_errors=True)
            shutil.rmtree(target)
            syncfs(base)
    return {k: statistics.median(v) for k, v in results.items()}


def main():
    base = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print("| release | syncfs | fdatasync + folders | moves: syncfs | moves: fsync of folders |")
    print("|---|---|---|---|---|")
    for name, files, total in SHAPES:
        m = run(base, files, total, runs)
        print("| %s | %.0f ms | %.0f ms | %.0f ms | %.0f ms |" % (
            name, m["syncfs"] * 1000, m["fdatasync"] * 1000,
            m["moves-syncfs"] * 1000, m["moves-fsync"] * 1000), flush=True)


if __name__ == "__main__":
    main()
