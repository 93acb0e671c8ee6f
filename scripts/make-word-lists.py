#!/usr/bin/env python3
"""Derives the passphrase word list from Debian's Polish word list and checks the phrase lists.

The program embeds core/services/data/words.txt (2,048 words, one per line) and the five phrase
lists core/services/data/phrase_*.txt. The build adds the CR LF line ends the program's lists
have; the files here keep plain line feeds so that changes read well in a diff.

The word list is derived, not written: the Polish dictionary of the wpolish package lists every
inflected form, so a word is taken when the dictionary shows it to be the dictionary form of a
noun, and the most productive of those nouns are kept:

1. 4 to 8 letters a-z (no diacritics), lower case, not also written with a capital (proper
   names, nationalities) and not on the short lists of vulgar, offensive or unfit words below.
2. A noun in the nominative singular, shown by its declension in the dictionary: a feminine
   noun in -a by its forms in -e, -a, -ach, -ami (with the Polish nasal vowels); a neuter noun
   in -o or -e by -em, -a, -u, -ach, -ami and no genitive plural in -i or -ow (which would make
   it a masculine plural, as meble and stopnie are); a masculine noun by -em, -ach, -ami, -om,
   a genitive in -a or -u and a genitive plural in -ow (-y or -i after a soft stem), unless it
   is also the genitive plural of a feminine or neuter noun (poczt, lustr). A word in -a with a
   form in -em is a masculine genitive (ognia), not a feminine noun. Words that are also another such noun's form (abaka and abak, whose
   genitives they are of each other) are left out: a passphrase word should mean one thing.
3. Ranked by how many derived words the dictionary builds from the noun (adjectives in -owy,
   -ny, -ski, diminutives in -ek, -ka, agent nouns in -arz, -nik, ...), a measure of how
   common a noun is that needs no corpus; ties in a fixed pseudo-random order (SHA-256 of the
   word), so the choice spreads over the alphabet.
4. The words the program's description names ("abakan", "abakus", "abeceda", "kuchnia",
   "zwrotka") are always in; the list begins with the first three, so no dictionary word
   sorting before "abeceda" is taken. "abeceda" itself is not in the Polish dictionary.

The phrase lists are written by hand (tagged m, f, n for grammatical gender); this script
checks their shape and that every word in them is a Polish word of the dictionary.

Run from anywhere: scripts/make-word-lists.py (installs wpolish when it is missing).
"""

import hashlib
import os
import re
import subprocess
import sys

DICTIONARY = "/usr/share/dict/polish"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "core", "services", "data")
WORD_COUNT = 2048
NAMED = ["abakan", "abakus", "abeceda", "kuchnia", "zwrotka"]
FIRST_NAMED = NAMED[2]

# Vulgar, offensive or slur words and roots the dictionary holds; no passphrase should say them.
OFFENSIVE = (
    "jeb", "kurw", "kurew", "chuj", "huj", "pierd", "pieprz", "dup", "pizd", "cip", "kutas", "fiut", "srom",
    "sperm", "pochw", "cyc", "gown", "sra", "szcz", "rzyg", "pedal", "pedof", "ciot", "dziwk", "szmat", "cwel",
    "penis", "seks", "porn", "anal", "burdel", "zamtuz", "sutener", "lesbij", "debil", "imbecyl", "kretyn",
    "idiot", "kibol", "naziol", "katol", "kacap", "cygan", "murzyn", "amerykan", "talib", "heroin", "kokain",
    "impotent", "pyta", "pupa", "cholera", "menel", "pojeb", "wkurw", "zjeb", "szczyn", "szczoch", "brandzl",
    "aids",
)
# Colloquial words for people, mostly mocking (kociara, panikara).
OFFENSIVE_ENDINGS = ("ara",)
# Left out by hand after reading the list: forms of other words the rules above let through,
# abbreviations and rare loans nobody would recognise, and words with ugly connotations.
UNFIT = {
    "ramia", "ista", "toja", "possa", "pars", "mefa", "nera", "pita", "mada", "murza", "palia", "kizia",
    "szahid", "wyro", "handl", "kaem", "heheszka", "wesel", "centr", "cytryn", "jaskr", "koszar", "karuzel",
    "krocz", "marc", "smug", "kiur", "lesz", "pacia", "kupal", "gunia", "ciap", "ciupa", "ciuma", "tatul",
    "kadzidla", "garna", "cyga", "choja", "bezczel", "bezczyn", "bezlist", "niehonor", "nielegal", "niewid", "pank",
}
SUFFIXES = ("owy", "owa", "ny", "na", "ni", "ski", "ska", "cki", "ek", "ik", "ka", "arz", "nik", "ista",
            "owiec", "ować", "isko", "ina", "ówka", "ak", "eczka", "ątko")
WORD = re.compile("^[a-z]{4,8}$")
# Stems whose masculine nouns end their genitive plural in -y or -i rather than -ow.
SOFT_ENDINGS = ("cz", "sz", "rz", "dz", "c", "l", "j", "ż")

PHRASE_LISTS = {
    # name: (tagged, shortest, longest)
    "phrase_adjectives.txt": (False, 4, 12),
    "phrase_subjects.txt": (True, 3, 12),
    "phrase_verbs.txt": (False, 2, 12),
    "phrase_objects.txt": (True, 3, 11),
    "phrase_places.txt": (False, 7, 23),
}
PHRASE_LINES = 256


def load_dictionary():
    if not os.path.exists(DICTIONARY):
        print("make-word-lists: installing wpolish", file=sys.stderr)
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", "wpolish"], check=True)
    with open(DICTIONARY, encoding="utf-8") as f:
        return set(f.read().split("\n"))


def stem(word):
    return word[:-1] if word[-1] in "aoe" else word


def instrumental(base):
    return base + ("iem" if base.endswith(("k", "g")) else "em")


def is_noun(word, words):
    """Whether the dictionary declines `word` as the nominative singular of a noun."""
    base = stem(word)
    if word.endswith("a"):
        if instrumental(base) in words:
            return False  # the genitive of a masculine noun (ognia, gnoja): no feminine has -em
        forms = [base + "ę", base + "ą", base + "ach", base + "ami"]
    elif word[-1] in "oe":
        masculine_dative = base + "owi" in words and base + "owy" not in words
        plural_genitive = base + "i" in words or base + "ów" in words or (word.endswith("ie") and base in words)
        if masculine_dative or plural_genitive:
            return False  # a masculine noun's plural (meble, stopnie) or dative
        forms = [instrumental(base), base + "a", base + "u", base + "ach", base + "ami"]
    elif word[-1] in "iuyąęó":
        return False
    else:
        genitive = word + "a" if word + "a" in words else word + "u"
        soft = word.endswith(SOFT_ENDINGS) and (word + "y" in words or word + "i" in words)
        if word + "ów" not in words and not soft:
            return False  # a genitive plural of another noun (praw)
        if (word + "ę" in words and word + "ą" in words) or (word + "o" in words and word + "u" in words):
            return False  # the genitive plural of a feminine (poczt) or neuter noun (lustr)
        forms = [instrumental(word), word + "ach", word + "ami", word + "om", genitive]
    return all(form in words for form in forms)


def derived_count(word, words):
    base = stem(word)
    return sum(1 for suffix in SUFFIXES if word + suffix in words or base + suffix in words)


def make_word_list(words):
    nouns = {w for w in words if len(w) >= 2 and w == w.lower() and is_noun(w, words)}
    ambiguous = set()
    for noun in nouns:
        base = stem(noun)
        for form in {base + "a", base + "u", base + "y", base + "i", base + "e", base + "o", base}:
            if form != noun and form in nouns:
                ambiguous.add(form)
    candidates = [
        w for w in nouns
        if WORD.match(w) and w not in ambiguous and w.capitalize() not in words
        and not any(root in w for root in OFFENSIVE) and not w.endswith(OFFENSIVE_ENDINGS) and w not in UNFIT
        and w > FIRST_NAMED and w not in NAMED
    ]
    ranked = sorted(candidates, key=lambda w: (-derived_count(w, words), hashlib.sha256(w.encode()).digest()))
    chosen = sorted(set(ranked[:WORD_COUNT - len(NAMED)]) | set(NAMED))
    assert len(chosen) == WORD_COUNT and chosen[:3] == NAMED[:3]
    return chosen


def check_phrase_list(name, tagged, shortest, longest, words):
    path = os.path.join(DATA, name)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    problems = []
    if len(lines) != PHRASE_LINES:
        problems.append(f"{len(lines)} lines, not {PHRASE_LINES}")
    seen = set()
    for number, line in enumerate(lines, 1):
        text, _, tag = line.partition("|") if tagged else (line, "", "")
        if tagged and tag not in ("m", "f", "n"):
            problems.append(f"line {number}: gender tag {tag!r}")
        if not shortest <= len(text) <= longest:
            problems.append(f"line {number}: {text!r} has {len(text)} characters")
        if text in seen:
            problems.append(f"line {number}: {text!r} twice")
        seen.add(text)
        for piece in text.split(" "):
            if piece not in words:
                problems.append(f"line {number}: {piece!r} is not in the Polish dictionary")
        if name == "phrase_adjectives.txt" and not text.endswith(("y", "i")):
            problems.append(f"line {number}: adjective {text!r} ends in neither y nor i")
    return [f"{name}: {p}" for p in problems]


def main():
    words = load_dictionary()
    chosen = make_word_list(words)
    with open(os.path.join(DATA, "words.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(chosen) + "\n")
    print(f"words.txt: {len(chosen)} words, {sum(len(w) + 2 for w in chosen)} bytes with CR LF")
    problems = []
    for name, (tagged, shortest, longest) in PHRASE_LISTS.items():
        problems += check_phrase_list(name, tagged, shortest, longest, words)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
