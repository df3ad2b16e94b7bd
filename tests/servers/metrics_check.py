#!/usr/bin/env python3
"""Reads a scrape in the text exposition format with the Prometheus client's own parser
and prints each sample as one line, "name<TAB>label=value,...<TAB>value", labels sorted.

Refuses (exit 1, the reason on stderr) what a scraper would not take or what would make
the figures useless: a text the parser rejects, a family without help or type, a counter
not ending in _total, a histogram whose buckets shrink or whose +Inf bucket is not its
count."""
import math
import sys

from prometheus_client.parser import text_string_to_metric_families


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    try:
        families = list(text_string_to_metric_families(text))
    except Exception as error:  # the parser raises ValueError and others
        fail(f"unparseable: {error!r}")
    if not families:
        fail("no metric families")
    seen = set()
    for family in families:
        if family.name in seen:
            fail(f"family {family.name} appears twice")
        seen.add(family.name)
        if family.type not in ("counter", "gauge", "histogram"):
            fail(f"family {family.name} has type {family.type}")
        if not family.documentation:
            fail(f"family {family.name} has no help")
        if family.type == "counter":
            for sample in family.samples:
                if not sample.name.endswith("_total"):
                    fail(f"counter sample {sample.name} does not end in _total")
        if family.type == "histogram":
            series = {}
            for sample in family.samples:
                key = tuple(sorted((k, v) for k, v in sample.labels.items() if k != "le"))
                series.setdefault(key, {"buckets": [], "count": None})
                if sample.name.endswith("_bucket"):
                    series[key]["buckets"].append((float(sample.labels["le"]), sample.value))
                elif sample.name.endswith("_count"):
                    series[key]["count"] = sample.value
            for key, parts in series.items():
                buckets = parts["buckets"]
                if not buckets or not math.isinf(buckets[-1][0]):
                    fail(f"{family.name}{key}: no +Inf bucket last")
                bounds = [b for b, _ in buckets]
                if bounds != sorted(bounds):
                    fail(f"{family.name}{key}: bounds out of order")
                counts = [c for _, c in buckets]
                if counts != sorted(counts):
                    fail(f"{family.name}{key}: buckets shrink")
                if parts["count"] != buckets[-1][1]:
                    fail(f"{family.name}{key}: count {parts['count']} is not +Inf {buckets[-1][1]}")
        for sample in family.samples:
            labels = ",".join(f"{k}={v}" for k, v in sorted(sample.labels.items()))
            value = sample.value
            shown = repr(int(value)) if float(value).is_integer() else repr(value)
            print(f"{sample.name}\t{labels}\t{shown}")


if __name__ == "__main__":
    main()
