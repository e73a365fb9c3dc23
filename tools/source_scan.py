"""The tree's C and C++ files read for the static checks (tools/check-layers,
tools/check-core-quiet): comments taken out, string literals set apart,
includes resolved from the one include root, and the list of findings still
pending (tools/layers-pending.txt) that the checks accept."""
import os
import re

# CHECK_ROOT points the checks at another tree (their own test's fixture).
ROOT = os.environ.get("CHECK_ROOT") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PENDING = os.path.join(ROOT, "tools", "layers-pending.txt")
EXTENSIONS = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
# Build trees, the fuzz corpus, npm's packages and dot folders hold no
# source of ours.
SKIPPED = {"build", "corpus", "out", "node_modules"}


def source_files():
    """Every source file's path from the root, with '/' between folders."""
    found = []
    for base, dirs, names in os.walk(ROOT):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d not in SKIPPED
                         and not d.startswith("build"))
        for n in sorted(names):
            if n.endswith(EXTENSIONS):
                found.append(os.path.relpath(os.path.join(base, n), ROOT).replace(os.sep, "/"))
    return found


class Source:
    """A file's text with comments blanked (`code`), and the same with each
    string or character literal's contents blanked too (`bare`), line for
    line; `literals` holds (line, text) of each string literal."""

    def __init__(self, path):
        self.path = path
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        self.code, self.bare, self.literals = _split(text)

    def includes(self):
        """(line, name, angled) of each #include."""
        out = []
        for number, line in enumerate(self.code.split("\n"), 1):
            m = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', line)
            if m:
                out.append((number, m.group(2), m.group(1) == "<"))
        return out


def _split(text):
    code, bare, literals = [], [], []
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            code.append(" " * (j - i))
            bare.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank = re.sub(r"[^\n]", " ", text[i:j])
            code.append(blank)
            bare.append(blank)
            line += blank.count("\n")
            i = j
        elif c == '"' or c == "'":
            raw = c == '"' and re.search(r'(?:^|[^\w])(?:u8|u|U|L)?R$', text[max(0, i - 3):i])
            if raw:
                m = re.match(r'"([^(\s]*)\(', text[i:])
                end = text.find(")" + (m.group(1) if m else "") + '"', i)
                j = n if end < 0 else end + len(m.group(1) if m else "") + 2
            else:
                j = i + 1
                while j < n and text[j] != c and text[j] != "\n":
                    j += 2 if text[j] == "\\" else 1
                j = min(j + 1, n)
            piece = text[i:j]
            if c == '"':
                literals.append((line, piece))
            code.append(piece)
            bare.append(c + re.sub(r"[^\n]", " ", piece[1:-1]) + c if len(piece) >= 2 else piece)
            line += piece.count("\n")
            i = j
        else:
            if c == "\n":
                line += 1
            code.append(c)
            bare.append(c)
            i += 1
    return "".join(code), "".join(bare), literals


def resolve(name, files):
    """The tree's file an include names, from the one root (or, for the
    public header, from include/), or None for a header from elsewhere."""
    for candidate in (name, "include/" + name):
        if candidate in files:
            return candidate
    return None


def folder(path):
    return path.split("/", 1)[0] if "/" in path else ""


def pending():
    """The pending lines, comments and blank lines left out."""
    if not os.path.exists(PENDING):
        return []
    with open(PENDING, encoding="utf-8") as f:
        return [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]


def report(check, findings, owns, details=None):
    """Prints each finding not pending and each pending line of this check
    that is no longer found; returns the exit status."""
    waiting = pending()
    status = 0
    for f in sorted(findings):
        if f not in waiting:
            print(f)
            for d in (details or {}).get(f, []):
                print("    " + d)
            status = 1
    found = set(findings)
    for w in waiting:
        if owns(w) and w not in found:
            print(f"tools/layers-pending.txt: no longer found, take it out: {w}")
            status = 1
    if status:
        print(f"{check}: failed (a finding that must stay a while goes in tools/layers-pending.txt)")
    return status
