#!/usr/bin/env python3
"""Every "STR_" key the program's code and data name must have a text in the shipped strings file.

usage: strings_keys_check.py SOURCE_ROOT STRINGS_SOURCE

Scans the program's sources and embedded data (C++, C, JSON; tests excluded) for keys, parses the strings
file the way the program does (KEY "value" entries, '#' comments, \\" inside values) and fails listing every
key the file lacks. A key the code forms by formatting ("STR_EMUBUTTON%i") needs at least one key with that
prefix.
"""
import os
import re
import sys

SCANNED = ('.cpp', '.h', '.c', '.json')
SKIPPED_DIRS = {'tests', 'build', '.git', 'bench'}
KEY = re.compile(r'STR_[A-Z0-9_]+(%[a-z0-9]*)?')


def used_keys(root):
    keys, prefixes = {}, {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith('build')]
        for name in files:
            if not name.endswith(SCANNED):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for m in KEY.finditer(text):
                where = os.path.relpath(path, root)
                key = m.group(0)
                if m.group(1):
                    prefixes.setdefault(key[:key.index('%')], where)
                elif key != 'STR_' and not key.endswith('_'):
                    keys.setdefault(key, where)
    return keys, prefixes


def file_keys(path):
    """The keys of a strings file, read as the program's parser reads them."""
    with open(path, encoding='utf-8') as f:
        t = f.read()
    keys, i, n = set(), 0, len(t)
    while i < n:
        c = t[i]
        if c in ' \t\r\n\ufeff':
            i += 1
            continue
        if c == '#':
            j = t.find('\n', i)
            if j < 0:
                break
            i = j
            continue
        j = i
        while j < n and t[j] not in ' \t\r\n':
            j += 1
        key = t[i:j]
        while j < n and t[j] in ' \t\r\n':
            j += 1
        if j >= n or t[j] != '"':
            raise SystemExit('%s: no quoted value after %s' % (path, key))
        k = j + 1
        while k < n and not (t[k] == '"' and t[k - 1] != '\\'):
            k += 1
        if k >= n:
            raise SystemExit('%s: the value of %s never ends' % (path, key))
        keys.add(key)
        i = k + 1
    return keys


def main():
    root, strings = sys.argv[1], sys.argv[2]
    used, prefixes = used_keys(root)
    have = file_keys(strings)
    missing = sorted((k, w) for k, w in used.items() if k not in have)
    missing += sorted((p + '%...', w) for p, w in prefixes.items() if not any(h.startswith(p) for h in have))
    for key, where in missing:
        print('missing from %s: %s (used in %s)' % (os.path.basename(strings), key, where))
    print('%d keys used, %d formed by prefix, %d in the file, %d missing' % (len(used), len(prefixes), len(have),
                                                                          len(missing)))
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
