#!/usr/bin/env python3
"""Writes a strings file as the program reads it: UTF-16LE with a byte-order mark.

usage: make_strings.py SOURCE.txt.in OUTPUT.txt

The source is UTF-8 text in the strings file's own format (lines of KEY "value", '#' comments, a '\\"'
inside a value for a quote), kept as UTF-8 in the tree so that keys are added as plain text lines and
merges stay readable. Only the encoding changes; line ends are kept.
"""
import os
import sys


def main():
    source, output = sys.argv[1], sys.argv[2]
    with open(source, encoding='utf-8') as f:
        text = f.read()
    if text.startswith('\ufeff'):
        text = text[1:]
    data = b'\xff\xfe' + text.encode('utf-16-le')
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    # Written beside the target and renamed, so a running program never reads half a file.
    temp = output + '.tmp'
    with open(temp, 'wb') as f:
        f.write(data)
    os.replace(temp, output)
    return 0


if __name__ == '__main__':
    sys.exit(main())
