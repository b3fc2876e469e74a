#!/usr/bin/python3
"""What list should print, worked out apart from the program: the card file
decoded by Python's own cp866 codec, matched with str.lower(), ordered by
the Russian alphabet as written out below.

  cards.py list CARDFILE OUT.json [--find T]... [--where F=T]... [--from D] [--to D] [--sort KEYS]

reads the program's JSON from OUT.json and exits 0 when it holds exactly
the cards, in the order, that the filters and keys give; else prints both.
"""
import argparse
import datetime
import json
import sys

ALPHABET = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
FIELDS = ["name", "post", "date", "address"]


def cards(path):
    text = open(path, "rb").read().decode("cp866").replace("\r", "")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    out = []
    for n, at in enumerate(range(0, len(lines), 4), start=1):
        card = dict(zip(FIELDS, lines[at:at + 4]))
        card["n"] = n
        out.append(card)
    return out


def fold(s):
    return s.lower().replace("ё", "е")


def date(text):
    d, m, y = (int(x) for x in text.split("."))
    return (y, m, d)


def given_date(text):
    if "-" in text[1:] and "." not in text:
        y, m, d = (int(x) for x in text.split("-"))
        return (y, m, d)
    return date(text)


def text_key(s):
    key = []
    for c in s.lower():
        if c in ALPHABET:
            key.append((1, ALPHABET.index(c)))
        elif ord(c) < 128:
            key.append((0, ord(c)))
        else:
            key.append((2, ord(c)))
    return key


def main():
    p = argparse.ArgumentParser()
    p.add_argument("command")
    p.add_argument("cardfile")
    p.add_argument("got")
    p.add_argument("--find", action="append", default=[])
    p.add_argument("--where", action="append", default=[])
    p.add_argument("--from", dest="start")
    p.add_argument("--to")
    p.add_argument("--sort", default="")
    a = p.parse_args()
    found = []
    for c in cards(a.cardfile):
        if not all(any(fold(t) in fold(c[f]) for f in FIELDS) for t in a.find):
            continue
        if not all(fold(w.split("=", 1)[1]) in fold(c[w.split("=", 1)[0]]) for w in a.where):
            continue
        if a.start and date(c["date"]) < given_date(a.start):
            continue
        if a.to and date(c["date"]) > given_date(a.to):
            continue
        found.append(c)
    # Stable sorts, the last key first.
    for key in reversed([k for k in a.sort.split(",") if k]):
        down = key.startswith("-")
        field = key.lstrip("-")
        found.sort(key=lambda c: date(c["date"]) if field == "date" else text_key(c[field]), reverse=down)
    got = json.load(open(a.got, encoding="utf-8"))
    for g in got:
        try:
            y, m, d = date(g["date"])[0], date(g["date"])[1], date(g["date"])[2]
            want = datetime.date(y, m, d).isoformat() if y >= 1 else None
        except ValueError:
            want = None
        if g["hired"] != want:
            print("hired", g, "want", want)
            return 1
    strip = [{k: g[k] for k in FIELDS + ["n"]} for g in got]
    if strip != found:
        print("got:   ", [c["n"] for c in strip])
        print("wanted:", [c["n"] for c in found])
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
