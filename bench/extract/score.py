#!/usr/bin/env python3
"""Scores dossio-extract output against the labelled corpus.

usage: score.py LABELS.jsonl RESULTS.jsonl [--per-file]

Date and amount exact; vendor right when non-empty and one of the two (upper-cased, punctuation
dropped, white space collapsed) contains the other; currency exact where labelled; VAT rate right
when it is one of the listed rates. The name is right when date, vendor, amount and currency
(absent where the label has none) all are. Coverage counts non-empty answers.
"""
import json
import os
import re
import sys


def norm_vendor(text):
    text = "".join(c for c in text.upper() if c.isalnum() or c.isspace())
    return re.sub(r"\s+", " ", text).strip()


def vendor_right(label, answer):
    if not answer:
        return False
    a, b = norm_vendor(label), norm_vendor(answer)
    return bool(a) and bool(b) and (a in b or b in a)


def rate_right(rates, answer):
    if answer is None:
        return False
    try:
        value = float(answer)
    except ValueError:
        return False
    return any(abs(float(r) - value) < 1e-9 for r in rates)


def main():
    labels_path, results_path = sys.argv[1], sys.argv[2]
    per_file = "--per-file" in sys.argv
    labels = {}
    with open(labels_path) as f:
        for line in f:
            row = json.loads(line)
            labels[os.path.normpath(row["file"])] = row
    base = os.path.dirname(os.path.abspath(labels_path))
    results = []
    with open(results_path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("{"):
                results.append(json.loads(line))

    sets = {}
    for result in results:
        file = result["file"] if os.path.isabs(result["file"]) else os.path.join(base, result["file"])
        path = os.path.normpath(os.path.relpath(file, base))
        label = labels.get(path)
        if label is None:
            continue
        s = sets.setdefault(label["set"], {"n": 0, "ms": [], "fields": {}})
        s["n"] += 1
        s["ms"].append(result["ms"]["total"])
        checks = {
            "date": (result["date"] is not None, result["date"] == label["date"]),
            "vendor": (bool(result["merchant"]), vendor_right(label["vendor"], result["merchant"])),
            "amount": (result["amount"] is not None, result["amount"] == label["amount"]),
        }
        if label["currency"] is not None:
            checks["currency"] = (result["currency"] is not None, result["currency"] == label["currency"])
        if label["vat_percent"]:
            checks["vat"] = (result["vat_percent"] is not None, rate_right(label["vat_percent"], result["vat_percent"]))
        name_right = (checks["date"][1] and checks["vendor"][1] and checks["amount"][1]
                      and result["currency"] == label["currency"])
        checks["name"] = (True, name_right)
        for field, (covered, right) in checks.items():
            counts = s["fields"].setdefault(field, [0, 0, 0])
            counts[0] += 1
            counts[1] += covered
            counts[2] += right
        if per_file:
            wrong = [k for k, (_, r) in checks.items() if not r]
            print(f"{path}: {'ok' if not wrong else 'wrong ' + ','.join(wrong)}"
                  f" | date {result['date']} / {label['date']} | vendor {result['merchant']!r} / {label['vendor']!r}"
                  f" | amount {result['amount']} / {label['amount']}")

    print("| set | files | field | accuracy | coverage |")
    print("|---|---|---|---|---|")
    for name, s in sorted(sets.items()):
        for field in ["date", "vendor", "amount", "currency", "vat", "name"]:
            if field not in s["fields"]:
                continue
            total, covered, right = s["fields"][field]
            print(f"| {name} | {total} | {field} | {100 * right / total:.1f} % | {100 * covered / total:.1f} % |")
    for name, s in sorted(sets.items()):
        ms = sorted(s["ms"])
        print(f"{name}: median {ms[len(ms) // 2]:.0f} ms per file, total {sum(ms) / 1000:.1f} s")


if __name__ == "__main__":
    main()
