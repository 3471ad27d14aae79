#!/usr/bin/python3
"""Adds translations to the five tables resources/l10n-<code>.json.

    add_keys.py NEW.json

NEW.json maps each Russian key to its translations: {"Ключ": {"en": "...", "de": "...", "fr": "...",
"it": "...", "es": "..."}}. Existing keys are overwritten; the tables stay sorted. The tables are
rewritten under a lock, so that several developers in one tree do not lose each other's keys.
"""

import fcntl
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CODES = ("en", "de", "fr", "it", "es")


def write_table(path, table):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(dict(sorted(table.items())), f, ensure_ascii=False, indent=2)
        f.write("\n")
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        new = json.load(f)
    for key, tr in new.items():
        missing = [c for c in CODES if not isinstance(tr.get(c), str)]
        if missing:
            sys.exit(f"{key!r}: no translation for {', '.join(missing)}")
        for c in CODES:
            if tr[c].count("%@") != key.count("%@"):
                sys.exit(f"{key!r}: {c} has another number of %@")
    with open(os.path.join(ROOT, "resources", ".l10n.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for c in CODES:
            path = os.path.join(ROOT, "resources", f"l10n-{c}.json")
            with open(path, encoding="utf-8") as f:
                table = json.load(f)
            for key, tr in new.items():
                table[key] = tr[c]
            write_table(path, table)
    print(f"added {len(new)} keys to {len(CODES)} tables")


if __name__ == "__main__":
    main()
