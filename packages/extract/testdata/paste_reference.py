"""The pasted-result rules written plainly with Python's re, as the oracle of
the engine's parser: no possessive repeats, no start guards, no scanner.

Usage: paste_reference.py < cases.json > results.json, where cases.json is a
list of texts and results.json the list of their result objects.
"""
import json
import re
import sys

YEAR = r"(?:1[6-9]\d\d|20[0-2]\d)"
MONTH = (r"(?:January|February|March|April|May|June|July|August|September|October|November|December"
         r"|Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sept|Sep|Oct|Nov|Dec)")
CAP = r"[A-ZÀ-Ü][\w'À-ü\-]+"

COUNTRY_ONLY = {"united states", "us", "usa", "italy", "brazil", "canada", "france", "italia", "england",
                "germany", "argentina", "australia", "switzerland"}
REGION_ONLY = {"new york", "new jersey", "reggio calabria", "lazio", "molise", "puglia", "sicily", "veneto",
               "abruzzo", "cosenza", "sicilia", "toscana", "tuscany", "calabria", "campania", "lombardy",
               "piedmont", "piemonte", "sardegna", "sardinia", "catanzaro", "lombardia", "basilicata",
               "connecticut", "pennsylvania", "massachusetts"}
PLACE_NOISE = {"may", "july", "june", "male", "april", "birth", "death", "march", "august", "father", "female",
               "living", "mother", "spouse", "january", "october", "parents", "unknown", "deceased", "december",
               "february", "november", "september"}

DATE = re.compile(r"\d{1,2}\s+" + MONTH + r"\.?\s+(" + YEAR + r")|" + MONTH + r"\.?\s+\d{1,2},?\s+(" + YEAR +
                  r")|(" + YEAR + r")-\d{2}-\d{2}", re.I)
WORD_YEAR = re.compile(r"\b" + YEAR + r"\b")
BARE = re.compile(r"(?:name|birth|born|death|place|father|mother|parents|sex|gender|residence|event)(?::\s*)?", re.I)
NOISE = re.compile(r"(?:sex|gender|male|female|sources?|cite|citation|view|edit|print|share|family\s*tree|search"
                   r"|results?|match(?:es)?|records?|life\s*sketch|collaborate|memories|gallery|details|vitals"
                   r"|spouses?|children|child|marriages?|death|deceased|about|tools|research\s*help|familysearch"
                   r"|ancestry|https?://|www\.)", re.I)
TOWN_COUNTRY = re.compile(
    r"(?<![A-Za-zÀ-ü])(" + CAP + r"(?:[ \t]+" + CAP + r")?)(?:[ \t]*,[ \t]*[A-Za-zÀ-ü'\-]+(?:[ \t]+[A-Za-zÀ-ü'\-]+)*)*"
    r"[ \t]*,[ \t]*(?:Italy|Italia|USA|United States|England|France|Canada|Australia|Germany|Switzerland|Argentina"
    r"|Brazil)\b")


def year_of(s):
    m = DATE.search(s)
    if m:
        return int(next(g for g in m.groups() if g))
    m = WORD_YEAR.search(s)
    return int(m.group()) if m else None


def snippet(s):
    m = DATE.search(s)
    return m.group().strip() if m else None


def tidy(s):
    s = re.split(r"[|\t(]", s, maxsplit=1)[0]
    edge = lambda c: c.isspace() or c in ",.-–—"
    b, e = 0, len(s)
    while b < e and edge(s[b]):
        b += 1
    while e > b and edge(s[e - 1]):
        e -= 1
    return " ".join(s[b:e].split())


def has_letter(s):
    return any("A" <= c <= "Z" or "a" <= c <= "z" or "À" <= c <= "ü" for c in s)


def clean_name(s):
    s = tidy(s)
    if len(s) < 2 or BARE.fullmatch(s) or NOISE.match(s):
        return None
    if re.fullmatch(YEAR, s) or DATE.fullmatch(s) or not has_letter(s):
        return None
    if len(s) > 80:
        s = s[:80]
        if " " in s:
            s = s[:s.rfind(" ")]
    return s


def no_prep(s):
    return re.sub(r"^(?:in|at|near|of)\s+", "", s, count=1, flags=re.I)


def clean_place(s):
    s = no_prep(tidy(s))
    if len(s) < 2 or BARE.fullmatch(s) or NOISE.match(s):
        return None
    s = re.sub(r"\s*[–—-]\s*deceased\s*$", "", s, flags=re.I)
    if "," in s:
        first = no_prep(s.split(",")[0].strip())
        if len(first) >= 2:
            return None if first.casefold() in PLACE_NOISE else first
    if s.casefold() in PLACE_NOISE or len(s) < 2:
        return None
    return s


def source_hint(text):
    low = text.casefold()
    if "familysearch" in low or "family search" in low or "genealogybank" in low or re.search(
            r"^Principal\b", text, re.M):
        return "familysearch"
    if "ancestry library" in low or "ancestry.com" in low or re.search(r"\bancestry\b", low):
        return "ancestry"
    return "unknown"


def label(words):
    return re.compile(r"^(?:" + words + r")\s*[:\t]\s*(.*)$", re.I | re.M)


def parse(text):
    r = {"name": None, "place": None, "birth_year": None, "birth_date": None, "parents": None, "notes": None,
         "source_hint": "unknown", "confidence_notes": []}
    notes = r["confidence_notes"]
    if not text.strip():
        notes.append("empty paste")
        return r
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    r["source_hint"] = source_hint(text)
    lines = text.split("\n")

    def filled_after(i):
        for j in range(i + 1, len(lines)):
            if lines[j].strip():
                return j
        return None

    def set_year(y, date):
        if r["birth_year"] is not None or y is None:
            return False
        r["birth_year"] = y
        if r["birth_date"] is None:
            r["birth_date"] = date
        return True

    def set_place(p):
        if r["place"] is not None or p is None:
            return False
        r["place"] = p
        return True

    # 3. stacked result block
    for i, line in enumerate(lines):
        if line.strip().casefold() != "birth":
            continue
        y = filled_after(i)
        if y is None:
            break
        m = re.fullmatch(r"(?:about\s+|circa\s+|c\.\s*|c\s*)?(" + YEAR + r")", lines[y].strip(), re.I)
        if not m:
            continue
        p = filled_after(y)
        if p is None:
            break
        pl = lines[p].strip()
        if not (2 <= len(pl) <= 81 and pl[0].isalpha()):
            continue
        year = int(m.group(1))
        if set_year(year, "about %d" % year):
            notes.append("birth year from FS result Birth stack (about YEAR)")
        if set_place(clean_place(pl)):
            notes.append("place from FS result Birth stack" + (
                " (country only — refine to comune when known)" if r["place"].casefold() in COUNTRY_ONLY else ""))
        break
    # 4. flat result line
    if r["birth_year"] is None or r["place"] is None:
        m = re.search(r"^Birth\s+(?:about\s+|circa\s+|c\.\s*|c\s*)?(" + YEAR + r")\s*(?:[|•·,]\s*)?(.+)$", text,
                      re.I | re.M)
        if m:
            year = int(m.group(1))
            if set_year(year, "about %d" % year):
                notes.append("birth year from FS result Birth flat line")
            if set_place(clean_place(m.group(2))):
                notes.append("place from FS result Birth flat line")
    # 5. context bits
    bits = []
    for i, line in enumerate(lines):
        if line.strip().casefold() != "obituary":
            continue
        w = filled_after(i)
        when = lines[w].strip() if w is not None else ""
        p = filled_after(w) if w is not None else None
        bit = "Obituary" + (" " + when if when else "")
        where = clean_place(lines[p]) if p is not None else None
        if where:
            bit += " · " + where
        bits.append(bit)
        break

    def listed(word):
        for i, line in enumerate(lines):
            line = line.strip()
            if re.fullmatch(word + r"[:\t]?", line, re.I):
                v = filled_after(i)
                return lines[v].strip() if v is not None else ""
            m = re.match(word + r"[:\t]\s*(.*)", line, re.I)
            if m:
                return m.group(1).strip()
        return ""

    children = listed("Children")
    if children:
        bits.append("Children: " + children[:160])
    siblings = listed("Siblings?")
    if siblings:
        bits.append("Sibling(s): " + siblings[:120])
    # 6. labelled name
    for m in label(r"Name|Full\s*name|Person").finditer(text):
        n = clean_name(m.group(1))
        if n:
            r["name"] = n
            notes.append("name from labeled Name field")
            break
    # 7. labelled birth
    for m in label(r"Birth|Born|Birth\s*date|Date\s*of\s*birth").finditer(text):
        v = m.group(1)
        if set_year(year_of(v), snippet(v)):
            notes.append("birth year from labeled Birth field")
        ia = re.search(r"\b(?:in|at)\s+(" + CAP + r"(?:\s+" + CAP + r")?)", v)
        if ia and set_place(clean_place(ia.group(1))):
            notes.append("place from Birth line 'in/at'")
        if r["place"] is None and ("•" in v or "·" in v):
            parts = re.split(r"[•·]", v)
            for part in reversed(parts[1:]):
                if DATE.search(part) or re.fullmatch(r"[\d\s./\-]+", part):
                    continue
                p = clean_place(part)
                if p and year_of(part) != year_of(p):
                    set_place(p)
                    notes.append("place from Birth bullet segment")
                    break
    # 8. labelled place
    if r["place"] is None:
        for m in label(r"Birth\s*place|Place\s*of\s*birth|Place|Town|Comune|Residence|Event\s*place").finditer(text):
            if set_place(clean_place(m.group(1))):
                notes.append("place from labeled Place field")
                break
    # 9. labelled parents
    father = mother = None
    for m in label(r"Father|Padre").finditer(text):
        father = clean_name(m.group(1))
        if father:
            break
    for m in label(r"Mother|Madre").finditer(text):
        mother = clean_name(m.group(1))
        if mother:
            break
    parents_text = None
    m = label(r"Parents|Parent").search(text)
    if m:
        parents_text = m.group(1).strip()
    # 10. bullet birth lines
    for m in re.finditer(r"\bBirth\s*[•·|]\s*(.*)", text, re.I):
        rest = m.group(1)
        if set_year(year_of(rest), snippet(rest)):
            notes.append("birth year from Birth • … line")
        for seg in re.split(r"[•·|]", rest):
            if r["birth_year"] is None:
                y = year_of(seg)
                if y is not None:
                    r["birth_year"] = y
                    r["birth_date"] = snippet(seg) or r["birth_date"]
            if r["place"] is not None or DATE.search(seg):
                continue
            p = clean_place(seg)
            if not p or re.fullmatch(YEAR, p):
                continue
            if "," in seg or re.search(r"\b(?:Italy|Italia|Calabria|USA)\b", seg, re.I):
                set_place(p)
                notes.append("place from Birth • place segment")
    # 11. section blocks
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        m = re.fullmatch(r"(Birth|Born|Birth\s*place|Name|Father|Mother|Parents|Death|Sex|Gender)\s*", line, re.I)
        if not m:
            i += 1
            continue
        v = filled_after(i)
        if v is None:
            break
        lab, value = m.group(1).casefold(), lines[v].strip()
        i = v + 1
        if lab == "name":
            if r["name"] is None:
                n = clean_name(value)
                if n:
                    r["name"] = n
                    notes.append("name from Name section")
        elif lab in ("born", "birth"):
            if set_year(year_of(value), snippet(value)):
                notes.append("birth year from Birth section")
            if r["place"] is None:
                tc = TOWN_COUNTRY.search(value)
                if tc and set_place(clean_place(tc.group(1))):
                    notes.append("place from Birth section value")
        elif lab == "birth place":
            if set_place(clean_place(value)):
                notes.append("place from Birth place section")
        elif lab == "father":
            father = father or clean_name(value)
        elif lab == "mother":
            mother = mother or clean_name(value)
        elif lab == "parents":
            parents_text = parents_text or value
    # 12. parents fallback ("and" alone is never a name word)
    if not parents_text and not father and not mother:
        m = re.search(r"\bParents?\s*[:\-]\s*(.*)", text, re.I)
        if m:
            parents_text = m.group(1)
        word = r"(?!and(?![\w'À-ü\-]))" + CAP
        name = "(" + word + r"(?:\s+" + word + "){0,3})"
        for m in re.finditer(r"\b(?:son|daughter|child)\s+of\s+" + name + r"(?:\s+and\s+" + name + ")?", text, re.I):
            father = father or clean_name(m.group(1))
            if m.group(2):
                mother = mother or clean_name(m.group(2))
    # 13. name fallbacks

    def two(n):
        return n is not None and len(n.split()) >= 2

    if r["name"] is None:
        for m in re.finditer("(" + CAP + r"(?:\s+" + CAP + r"){1,6})\s+(?:was\s+)?(?:born|b\.)\b", text):
            n = clean_name(m.group(1))
            if two(n):
                r["name"] = n
                notes.append("name before born/birth keyword")
                break
    if r["name"] is None:
        for m in re.finditer(r"\b(?:for|looking\s+for|researching|subject)\s+(" + CAP + r"(?:\s+" + CAP + r"){1,6})\b",
                             text, re.I):
            n = clean_name(m.group(1))
            if two(n):
                r["name"] = n
                notes.append("name after looking-for cue")
                break
    if r["name"] is None:
        for line in lines:
            line = line.strip()
            if len(line) < 3 or NOISE.match(line) or BARE.fullmatch(line) or ":" in line or "\t" in line:
                continue
            if not re.match(r"[A-ZÀ-Ü][\w'À-ü\-]", line) and DATE.search(line):
                continue
            rest = re.sub(r"\s+[–—-]\s*(?:deceased|living|\d{4}).*$", "", line, count=1, flags=re.I)
            rest = re.sub(r"\s+\d{1,2}\s+\w+\s+\d{4}$", "", rest, count=1)
            if " " not in rest or not re.fullmatch(CAP + r"(?:\s+[A-ZÀ-Ü][\w'À-ü\-.]+){0,6}", rest):
                continue
            n = clean_name(rest)
            if two(n):
                r["name"] = n
                notes.append("name from first capitalized multi-word line")
                break
    # 14. town and country
    if r["place"] is None:
        for m in TOWN_COUNTRY.finditer(text):
            p = clean_place(m.group(1))
            if not p:
                continue
            if p.casefold() in REGION_ONLY:
                notes.append("skipped region-as-town from Italy/region place pattern (%s) — refine to comune" % p)
                continue
            set_place(p)
            notes.append("place from Italy/region place pattern" + (
                " (country only — refine to comune when known)" if p.casefold() in COUNTRY_ONLY else ""))
            break
    elif r["place"].casefold() in REGION_ONLY:
        notes.append("place looks region-only (%s) — refine to comune" % r["place"])
    # 15. birth-year fallbacks
    if r["birth_year"] is None:
        m = re.search(r"\b(?:born|birth|b\.)\b.{0,60}?\b(" + YEAR + r")\b", text, re.I)
        if m:
            set_year(int(m.group(1)), snippet(m.group()))
            notes.append("birth year near born/birth keyword")
        else:
            for line in lines:
                line = line.strip()
                m = re.match(r"\d{1,2}\s+\w+\.?\s+(" + YEAR + r")|(" + YEAR + r")\s*[–—-]", line)
                if m:
                    set_year(int(m.group(1) or m.group(2)), snippet(line))
                    notes.append("birth year from lifespan line")
                    break
            else:
                if set_year(year_of(text), snippet(text)):
                    notes.append("birth year from first date in paste")
    # 16. parents
    if parents_text:
        t = " ".join(parents_text.split()).strip(" ,;")
        t = re.sub(r"\s+and\s+", " & ", t, flags=re.I)
        t = re.sub(r"\s*/\s*", " & ", t)
        if t and not BARE.fullmatch(t):
            r["parents"] = t[:120]
    if r["parents"] is None and (father or mother):
        r["parents"] = " & ".join(x for x in (father, mother) if x)
    if r["parents"]:
        notes.append("parents extracted (verify)")
    # 17-18.
    if bits:
        r["notes"] = "; ".join(bits)
        notes.append("context notes from obituary/children/siblings (verify)")
    if r["name"] is None and r["place"] is None and r["birth_year"] is None:
        notes.append("no fields found — paste labeled result text (Name / Birth / Place)")
    else:
        missing = [k for k in ("name", "place", "birth_year") if r[k] is None]
        if missing:
            notes.append("missing: " + ", ".join(missing) + " — fill by hand")
        notes.append("TENTATIVE — check every field before Save & open Find")
    return r


if __name__ == "__main__":
    json.dump([parse(t) for t in json.load(sys.stdin)], sys.stdout, ensure_ascii=False)
