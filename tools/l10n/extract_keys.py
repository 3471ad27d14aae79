#!/usr/bin/python3
"""Collects the localisable keys of the sources and checks the translation tables against them.

A key is the first argument of an L(...) or LS(...) call when that argument is a string literal
(adjacent literals are joined, as the compiler does). Calls whose first argument is computed are
skipped: the keys they look up at run time (settings section names, trigger reasons) are listed
by hand in runtime_keys.json next to this script and counted as used.

    extract_keys.py [--src DIR]                  print the sorted keys as a JSON list
    extract_keys.py --check [--src DIR] [--resources DIR]
                                                 compare the tables l10n-<code>.json with the keys

--check fails (exit 1) when a table is unreadable, holds a non-text value or a translation whose
number of "%@" differs from its key's; missing and unused keys are only warnings.
"""

import argparse
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CODES = ("en", "de", "fr", "it", "es")
SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp")
PLACEHOLDER = "%@"

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
LITERAL_PREFIX = re.compile(r'(u8|u|U|L)?(R)?"')
SIMPLE_ESCAPES = {
    "n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b", "f": "\f", "v": "\v",
    "\\": "\\", "'": "'", '"': '"', "?": "?",
}


class SourceError(Exception):
    pass


def decode_escapes(body, where):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[e])
            i += 2
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        elif e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            if not m:
                raise SourceError(f"{where}: bad \\x escape")
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif e in "uU":
            n = 4 if e == "u" else 8
            digits = body[i + 2:i + 2 + n]
            if not re.fullmatch(r"[0-9A-Fa-f]{%d}" % n, digits):
                raise SourceError(f"{where}: bad \\{e} escape")
            out.append(chr(int(digits, 16)))
            i += 2 + n
        else:
            raise SourceError(f"{where}: unknown escape \\{e}")
    return "".join(out)


def tokens(text, path):
    """Yields (kind, value, line) with kind in ident, string, punct; comments and chars dropped."""
    i, line, n = 0, 1, len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c.isspace():
            i += 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            line += text.count("\n", i, j)
            i = j
        elif (m := LITERAL_PREFIX.match(text, i)) and (m.start() == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            where = f"{path}:{line}"
            j = m.end()
            if m.group(2):  # raw literal R"delim( ... )delim"
                k = text.find("(", j)
                delim = text[j:k]
                end = text.find(")" + delim + '"', k)
                if k < 0 or end < 0:
                    raise SourceError(f"{where}: unterminated raw string")
                value = text[k + 1:end]
                j = end + len(delim) + 2
            else:
                k = j
                while k < n and text[k] != '"':
                    if text[k] == "\n":
                        raise SourceError(f"{where}: unterminated string")
                    k += 2 if text[k] == "\\" else 1
                if k >= n:
                    raise SourceError(f"{where}: unterminated string")
                value = decode_escapes(text[j:k], where)
                j = k + 1
            line += text.count("\n", i, j)
            yield ("string", value, line)
            i = j
        elif c == "'":
            k = i + 1
            while k < n and text[k] != "'" and text[k] != "\n":
                k += 2 if text[k] == "\\" else 1
            i = k + 1
        elif m := IDENT.match(text, i):
            yield ("ident", m.group(0), line)
            i = m.end()
        elif c.isdigit():
            # numbers, including digit separators like 1'000
            m = re.match(r"[0-9A-Za-z_.']+", text[i:])
            i += len(m.group(0))
        elif text.startswith("::", i) or text.startswith("->", i):
            yield ("punct", text[i:i + 2], line)
            i += 2
        else:
            yield ("punct", c, line)
            i += 1


def keys_in(text, path):
    toks = list(tokens(text, path))
    found = []
    for idx, (kind, value, _line) in enumerate(toks):
        if kind != "ident" or value not in ("L", "LS"):
            continue
        if idx > 0 and toks[idx - 1][1] in (".", "->"):
            continue
        if idx + 1 >= len(toks) or toks[idx + 1][1] != "(":
            continue
        j = idx + 2
        pieces = []
        while j < len(toks) and toks[j][0] == "string":
            pieces.append(toks[j][1])
            j += 1
        if pieces and j < len(toks) and toks[j][0] == "punct" and toks[j][1] in (",", ")"):
            found.append("".join(pieces))
    return found


def collect_keys(src):
    keys = set()
    for folder, _dirs, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                keys.update(keys_in(f.read(), os.path.relpath(path, src)))
    return sorted(keys)


def runtime_keys():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "runtime_keys.json"), encoding="utf-8") as f:
        return json.load(f)


def load_table(path):
    """The table as a dict, or raises ValueError naming what is wrong."""
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    if not isinstance(table, dict):
        raise ValueError("not a JSON object")
    bad = [k for k, v in table.items() if not isinstance(v, str)]
    if bad:
        raise ValueError(f"non-text values (the whole table would be ignored): {bad!r}")
    return table


def check(keys, resources):
    failed = False
    code_keys = set(keys)
    for code in CODES:
        path = os.path.join(resources, f"l10n-{code}.json")
        try:
            table = load_table(path)
        except (OSError, ValueError) as error:
            print(f"ERROR {code}: {path}: {error}")
            failed = True
            continue
        for key in sorted(code_keys - table.keys()):
            print(f"warning {code}: missing: {json.dumps(key, ensure_ascii=False)}")
        for key in sorted(table.keys() - code_keys):
            print(f"warning {code}: unused: {json.dumps(key, ensure_ascii=False)}")
        for key, value in sorted(table.items()):
            if value.count(PLACEHOLDER) != key.count(PLACEHOLDER):
                print(f"ERROR {code}: {key.count(PLACEHOLDER)} placeholder(s) in key, "
                      f"{value.count(PLACEHOLDER)} in translation: "
                      f"{json.dumps(key, ensure_ascii=False)} -> {json.dumps(value, ensure_ascii=False)}")
                failed = True
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--src", default=os.path.join(ROOT, "src"))
    parser.add_argument("--resources", default=os.path.join(ROOT, "resources"))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    try:
        keys = sorted(set(collect_keys(args.src)) | set(runtime_keys()))
    except (SourceError, UnicodeDecodeError, OSError, ValueError) as error:
        print(f"ERROR: {error}", file=sys.stderr)
        return 2
    if args.check:
        return check(keys, args.resources)
    json.dump(keys, sys.stdout, ensure_ascii=False, indent=2)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
