"""The standard that the tree graph's benchmark measures against: networkx.

Usage: kg_networkx.py TREE.ged ANCHOR...

Reads the tree with a minimal line reader (persons, their first birth place,
the families' HUSB, WIFE and CHIL lines), builds a networkx graph of the
persons and their spouse, parent-child and sibling links, keeps persons who
share a birth place (its first comma segment) as groups, and from the given
anchors walks breadth first to three hops plus one same-place hop. Prints
the read and build times and the median of nine walks in milliseconds, the peak memory in KiB and
the number of persons reached."""
import resource
import sys
import time

import networkx as nx


def read(path):
    people, places, families, births = [], {}, [], set()
    record, in_birth = None, False
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\r\n").split(" ", 2)
            level = parts[0]
            if level == "0":
                record, in_birth = None, False
                if len(parts) == 3 and parts[2] == "INDI":
                    record = ("INDI", parts[1])
                    people.append(parts[1])
                elif len(parts) == 3 and parts[2] == "FAM":
                    record = ("FAM", {"HUSB": None, "WIFE": None, "CHIL": []})
                    families.append(record[1])
            elif record is None:
                continue
            elif level == "1":
                tag = parts[1] if len(parts) > 1 else ""
                value = parts[2] if len(parts) > 2 else ""
                if record[0] == "INDI":
                    in_birth = tag == "BIRT" and record[1] not in births
                    if in_birth:
                        births.add(record[1])
                elif tag == "CHIL" and value:
                    record[1]["CHIL"].append(value)
                elif tag in ("HUSB", "WIFE") and record[1][tag] is None:
                    record[1][tag] = value
            elif level == "2" and in_birth and len(parts) > 2 and parts[1] == "PLAC":
                places[record[1]] = parts[2].split(",")[0].strip().lower()
                in_birth = False
    return people, places, families


def build(people, places, families):
    g = nx.Graph()
    g.add_nodes_from(people)
    known = set(people)
    for fam in families:
        parents = [p for p in (fam["HUSB"], fam["WIFE"]) if p in known]
        kids = [c for c in fam["CHIL"] if c in known]
        if len(parents) == 2:
            g.add_edge(*parents)
        for p in parents:
            for c in kids:
                g.add_edge(p, c)
        for i, a in enumerate(kids):
            for b in kids[i + 1:]:
                g.add_edge(a, b)
    groups = {}
    for person in people:
        key = places.get(person)
        if key:
            groups.setdefault(key, []).append(person)
    return g, groups


def walk(g, groups, places, anchors):
    reached = set()
    for a in anchors:
        reached.update(nx.single_source_shortest_path_length(g, a, cutoff=3))
        reached.update(groups.get(places.get(a), []))
    return reached


def main():
    path, anchors = sys.argv[1], sys.argv[2:]
    t0 = time.perf_counter()
    people, places, families = read(path)
    t1 = time.perf_counter()
    g, groups = build(people, places, families)
    t2 = time.perf_counter()
    walks = []
    for _ in range(9):
        start = time.perf_counter()
        reached = walk(g, groups, places, anchors)
        walks.append(time.perf_counter() - start)
    print("read_ms %.3f" % ((t1 - t0) * 1000))
    print("build_ms %.3f" % ((t2 - t1) * 1000))
    print("walk_ms %.3f" % (sorted(walks)[len(walks) // 2] * 1000))
    print("peak_kib %d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
    print("reached %d" % len(reached))


main()
