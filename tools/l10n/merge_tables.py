#!/usr/bin/python3
"""git merge driver for the translation tables: keeps the keys that either side added or changed.

    [merge "l10n-union"] driver = /usr/bin/python3 tools/l10n/merge_tables.py %O %A %B
"""

import json
import sys


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def main():
    base, ours, theirs = (load(p) for p in sys.argv[1:4])
    merged = dict(ours)
    for key, value in theirs.items():
        if key not in base or base[key] != value:
            merged[key] = value
    for key in base:
        if key not in theirs and merged.get(key) == base[key]:
            merged.pop(key, None)
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(dict(sorted(merged.items())), f, ensure_ascii=False, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
