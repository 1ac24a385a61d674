"""Mutant schemata: every mutant of the catalogue compiled into one build.

At the site of each mutant the schema copy of a product file holds both the
mutant's text and the original, behind a run-time selector:

    (TOLVEX_MUTANT_ON (n) ? (mutated) : (original))          an expression
    if (TOLVEX_MUTANT_ON (n)) { mutated } else { original }  statements

The site is the match of the mutant's find text grown to the smallest unit
that both texts can stand in: the enclosing argument, condition or right-hand
side; else the enclosing statements; else the whole function body (or the
whole body of a macro). Mutants whose sites overlap share one site with a
chain over them. A site that does not compile in its form (a constant
expression, a declaration, a preprocessor condition) takes the next form;
after the last one its mutants are run the classic way, one mutated build
each.

Line numbers stay those of the product file: a site spread over lines
carries #line directives, so __LINE__ and the compiler's messages name the
product's lines.
"""

import re
from dataclasses import dataclass, field

FORMS = ("expression", "declaration", "statement", "body")

# Expression-form stops: what ends an argument, a condition or a right-hand
# side on the left.
_LEFT_STOPS = {",", ";", "{", "}", "?", ":", "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=",
               "<<=", ">>=", "return", "case"}
_STATEMENT_WORDS = {";", "if", "else", "for", "while", "do", "switch", "return", "break", "continue", "goto"}
_RIGHT_STOPS = {",", ";", "{", "}", "?", ":"}
# What a function body's opening brace follows.
_BODY_AFTER = {")", "const", "noexcept", "override"}
_OPEN = {"(": ")", "[": "]", "{": "}"}
_CLOSE = {v: k for k, v in _OPEN.items()}
_PUNCT = sorted(["<<=", ">>=", "...", "->*", "::", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=",
                 "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "##", ".*"], key=len, reverse=True)


@dataclass
class Token:
    kind: str   # id num str chr punct comment
    text: str
    start: int
    end: int
    directive: int  # index of the preprocessor directive holding it, or -1


_TOKENIZED = {}


def tokenize(text):
    """C++ tokens with their offsets; white space and line splices are dropped.
    The same text is tokenized once (the rounds render every file again)."""
    if text not in _TOKENIZED:
        _TOKENIZED[text] = _tokenize(text)
    return _TOKENIZED[text]


def _tokenize(text):
    tokens = []
    directives = []  # (start, end) of each directive's logical line
    i, n = 0, len(text)
    line_start = True
    current = -1
    while i < n:
        c = text[i]
        if c == "\\" and text.startswith("\n", i + 1):
            i += 2
            continue
        if c == "\n":
            if current >= 0:
                directives[current] = (directives[current][0], i)
                current = -1
            line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "#" and line_start and current < 0:
            directives.append((i, n))
            current = len(directives) - 1
        line_start = False
        if text.startswith("//", i):
            j = i
            while j < n and text[j] != "\n":
                j += 2 if text.startswith("\\\n", j) else 1
            tokens.append(Token("comment", text[i:j], i, j, current))
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            tokens.append(Token("comment", text[i:j], i, j, current))
            i = j
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if m:
            close = ")" + m.group(1) + '"'
            j = text.find(close, i + m.end())
            j = n if j < 0 else j + len(close)
            tokens.append(Token("str", text[i:j], i, j, current))
            i = j
            continue
        m = re.match(r'(?:u8|u|U|L)?(["\'])', text[i:i + 3])
        if m:
            quote = m.group(1)
            j = i + m.end()
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(n, j + 1)
            tokens.append(Token("str" if quote == '"' else "chr", text[i:j], i, j, current))
            i = j
            continue
        if c.isalpha() or c == "_":
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            tokens.append(Token("id", text[i:j], i, j, current))
            i = j
            continue
        if c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] in "._'" or
                             (text[j] in "+-" and text[j - 1] in "eEpP")):
                j += 1
            tokens.append(Token("num", text[i:j], i, j, current))
            i = j
            continue
        for p in _PUNCT:
            if text.startswith(p, i):
                tokens.append(Token("punct", p, i, i + len(p), current))
                i += len(p)
                break
        else:
            tokens.append(Token("punct", c, i, i + 1, current))
            i += 1
    if current >= 0:
        directives[current] = (directives[current][0], n)
    return tokens, directives


@dataclass
class Site:
    start: int
    end: int
    form: str
    directive: int
    mutants: list = field(default_factory=list)  # (number, span start, span end, replacement)


class SchemaFile:
    """One product file with every selected mutant of it behind the selector."""

    def __init__(self, text, statement_macros=()):
        self.text = text
        # Macros that expand to a statement (a do ... while body): a region
        # that invokes one is no expression.
        self.statement_macros = set(statement_macros)
        self.tokens, self.directives = tokenize(text)
        self.code = [t for t in self.tokens if t.kind != "comment"]
        # directive (or -1) -> (list of token, match table, each token's
        # innermost enclosing bracket)
        self.contexts = {}
        self.names = {}  # declaration site (start, end) -> (start, end) of the declared name

    def _context(self, directive):
        if directive in self.contexts:
            return self.contexts[directive]
        toks = [t for t in self.code if t.directive == directive]
        if directive >= 0:
            # A macro body: what follows "# define NAME" and the parameter list.
            if len(toks) < 3 or toks[1].text != "define":
                toks = []
            else:
                body = 3
                if len(toks) > 3 and toks[3].text == "(" and toks[3].start == toks[2].end:
                    while body < len(toks) and toks[body].text != ")":
                        body += 1
                    body += 1
                toks = toks[body:]
        match = [-1] * len(toks)
        stack = []
        for k, t in enumerate(toks):
            if t.kind == "punct" and t.text in _OPEN:
                stack.append(k)
            elif t.kind == "punct" and t.text in _CLOSE and stack and toks[stack[-1]].text == _CLOSE[t.text]:
                o = stack.pop()
                match[o], match[k] = k, o
        # Each token's innermost enclosing bracket (a closing bracket's is
        # its opening one), or -1.
        parents = [-1] * len(toks)
        open_brackets = []
        for k, t in enumerate(toks):
            if t.kind == "punct" and t.text in _CLOSE and match[k] >= 0:
                parents[k] = match[k]
                open_brackets.pop()
                continue
            parents[k] = open_brackets[-1] if open_brackets else -1
            if t.kind == "punct" and t.text in _OPEN and match[k] >= 0:
                open_brackets.append(k)
        self.contexts[directive] = (toks, match, parents)
        return self.contexts[directive]

    def region(self, span_start, span_end, level):
        """(start, end, form, directive) of the site of a span in form `level`, or None."""
        inside = [t for t in self.code if t.end > span_start and t.start < span_end]
        if not inside:
            # An insertion: it joins the token before it (or else the one after).
            before = [t for t in self.code if t.end <= span_start]
            after = [t for t in self.code if t.start >= span_end]
            if before and not (before[-1].text in _OPEN and after):
                inside = [before[-1]]
            elif after:
                inside = [after[0]]
            else:
                return None
        directive = inside[0].directive
        if any(t.directive != directive for t in inside):
            return None
        if directive >= 0:
            d0, d1 = self.directives[directive]
            if not self.text[d0:d1].lstrip("#").lstrip().startswith("define"):
                return None
        toks, match, parents = self._context(directive)
        index = {id(t): k for k, t in enumerate(toks)}
        if id(inside[0]) not in index or id(inside[-1]) not in index:
            return None  # inside a macro's name or parameter list
        i, j = index[id(inside[0])], index[id(inside[-1])]

        def parent(k):
            return parents[k]

        # Grow [i, j] until both ends are children of one bracket pair.
        for _ in range(len(toks)):
            if toks[i].text in _CLOSE and match[i] >= 0 and match[i] < i:
                i = match[i]
                continue
            if toks[j].text in _OPEN and match[j] > j:
                j = match[j]
                continue
            pi, pj = parent(i), parent(j)
            if pi == pj:
                break
            # The end with the deeper parent climbs to that parent's pair.
            if pi > pj:
                i = pi
                j = max(j, match[pi])
            else:
                j = match[pj]
                i = min(i, pj)
        g = parent(i)
        lo = g + 1
        hi = match[g] - 1 if g >= 0 else len(toks) - 1

        def scan_left(k, stops):
            q = k - 1
            while q >= lo:
                t = toks[q]
                if t.text in _CLOSE and match[q] >= 0 and match[q] < q:
                    q = match[q] - 1
                    continue
                if t.text in stops:
                    return q + 1
                q -= 1
            return lo

        def scan_right(k, stops):
            q = k + 1
            while q <= hi:
                t = toks[q]
                if t.text in _OPEN and match[q] > q:
                    q = match[q] + 1
                    continue
                if t.text in stops:
                    return q - 1
                q += 1
            return hi

        if level == "expression":
            a = scan_left(i, _LEFT_STOPS)
            b = scan_right(j, _RIGHT_STOPS)
            if a > b:
                return None
            # Statements are no expression (brackets inside may hold a lambda).
            q = a
            while q <= b:
                t = toks[q]
                if t.text in _OPEN and match[q] > q and t.text != "{":
                    q = match[q] + 1
                    continue
                if t.text in _STATEMENT_WORDS or (t.text == "{" and (q == a or toks[q - 1].text != "]")):
                    return None
                if t.text in self.statement_macros:
                    return None
                if t.text == "{":
                    q = match[q] + 1 if match[q] > q else q + 1
                    continue
                q += 1
            return toks[a].start, toks[b].end, "expression", directive
        def in_function(q):
            while q >= 0:
                if toks[q].text == "{" and q > 0 and toks[q - 1].text in _BODY_AFTER:
                    return True
                q = parent(q)
            return False

        if level == "statement":
            if g >= 0 and toks[g].text != "{":
                return None
            if directive < 0 and not in_function(g):
                return None  # a declaration at namespace or class scope
            a = scan_left(i, {";", "{", "}"})
            if toks[j].text == "}" or toks[j].text == ";":
                b = j
            else:
                b = scan_right(j, {";"}) + 1
                b = min(b, hi)
            # An if statement takes its else branches along.
            while b + 1 <= hi and toks[b + 1].text == "else":
                q = b + 2
                if q <= hi and toks[q].text == "if" and q + 1 <= hi and match[q + 1] > q:
                    q = match[q + 1] + 1
                if q <= hi and toks[q].text == "{" and match[q] > q:
                    b = match[q]
                else:
                    b = scan_right(q, {";"}) + 1
            if a > b:
                return None
            return toks[a].start, toks[b].end, "statement", directive
        if level == "declaration":
            # A namespace-scope constant or table: its name becomes a macro
            # that picks one of the renamed copies.
            if directive >= 0 or in_function(g):
                return None
            a = scan_left(i, {";", "{", "}"})
            b = scan_right(j, {";"}) + 1
            if b > hi or toks[b].text != ";":
                return None
            words = [t.text for t in toks[a:b]]
            if "extern" in words or "typedef" in words or "using" in words:
                return None
            if not ({"constexpr", "static", "const", "CONST"} & set(words)):
                return None
            q = a
            name = None
            while q < b:
                t = toks[q]
                if t.text in _OPEN and match[q] > q:
                    if t.text == "[" and q > a and toks[q - 1].kind == "id":
                        name = q - 1
                    q = match[q] + 1
                    continue
                if t.text == "=":
                    if name is None and q > a and toks[q - 1].kind == "id":
                        name = q - 1
                    break
                if t.text == "{" and name is None and q > a and toks[q - 1].kind == "id":
                    name = q - 1
                    break
                q += 1
            if name is None or toks[name].start > span_start:
                return None
            self.names[(toks[a].start, toks[b].end)] = (toks[name].start, toks[name].end)
            return toks[a].start, toks[b].end, "declaration", directive
        if level == "body":
            if directive >= 0:
                if not toks:
                    return None
                return toks[0].start, toks[-1].end, "statement", directive
            # The outermost brace pair round the span that follows a ')': a
            # function body.
            best = None
            q = g
            while q >= 0:
                if toks[q].text == "{" and q > 0 and toks[q - 1].text in _BODY_AFTER:
                    best = q
                q = parent(q)
            if best is None or match[best] - best < 2:
                return None
            return toks[best + 1].start, toks[match[best] - 1].end, "statement", directive
        raise ValueError(level)

    def flatten(self, text):
        """A macro body's text on one line, comments dropped."""
        toks, _ = tokenize(text)
        out = []
        last = None
        for t in toks:
            if t.kind == "comment":
                continue
            if last is not None and t.start > last:
                out.append(" ")
            out.append(t.text)
            last = t.end
        return "".join(out)

    def line_of(self, offset):
        return self.text.count("\n", 0, offset) + 1

    def render(self, sites):
        """The schema text holding every site."""
        out = []
        pos = 0
        ordered = sorted(sites, key=lambda s: s.start)
        for k, site in enumerate(ordered):
            out.append(self.text[pos:site.start])
            original = self.text[site.start:site.end]
            variants = []
            for number, a, b, replacement in site.mutants:
                variants.append((number, original[:a - site.start] + replacement + original[b - site.start:]))
            first = self.line_of(site.start)
            last = self.line_of(site.end)
            if site.directive >= 0:
                variants = [(n, self.flatten(v)) for n, v in variants]
                multi = False
            else:
                multi = "\n" in original or "//" in original or any("\n" in v or "//" in v for _, v in variants)

            def piece(code):
                return f"\n#line {first}\n{code}\n" if multi else code

            if site.form == "declaration":
                out.append(self._render_declaration(site, original, variants, first, last))
                pos = self.pending_tail[1]
                continue
            parts = split_top_commas(original)
            if site.form == "expression" and len(parts) > 1 and all(
                    len(split_top_commas(v)) == len(parts) for _, v in variants):
                # Elements of a list (an initializer's, a call's arguments):
                # each element selected on its own.
                elements = []
                for k_part, part in enumerate(parts):
                    chain = "".join(f"TOLVEX_MUTANT_ON ({n}) ? ({self.flatten(split_top_commas(v)[k_part])}) : "
                                    for n, v in variants)
                    elements.append(f"({chain}({self.flatten(part)}))")
                out.append(", ".join(elements))
            elif site.form == "expression":
                chain = "".join(f"TOLVEX_MUTANT_ON ({n}) ? ({piece(v)}) : " for n, v in variants)
                out.append(f"({chain}({piece(original)}))")
            else:
                code = [t for t in tokenize(original)[0] if t.kind != "comment"]
                if code and code[-1].text not in (";", "}"):
                    # A statement whose semicolon is its caller's (a macro's
                    # do ... while body): the selection is one such
                    # statement too, and each branch a whole statement.
                    chain = " else ".join(f"if (TOLVEX_MUTANT_ON ({n})) {{{piece(v)};}}" for n, v in variants)
                    out.append(f"do {{ {chain} else {{{piece(original)};}} }} while (0)")
                else:
                    chain = " else ".join(f"if (TOLVEX_MUTANT_ON ({n})) {{{piece(v)}}}" for n, v in variants)
                    out.append(f"{{ {chain} else {{{piece(original)}}} }}")
            pos = site.end
            if multi:
                # Back to the product's numbering after the rest of the line,
                # or at once when another site follows on that line.
                eol = self.text.find("\n", pos)
                if eol < 0:
                    eol = len(self.text)
                if k + 1 < len(ordered) and ordered[k + 1].start < eol:
                    out.append(f"\n#line {last}\n")
                else:
                    out.append(self.text[pos:eol])
                    out.append(f"\n#line {last + 1}")
                    pos = eol
        out.append(self.text[pos:])
        return "".join(out)

    def _render_declaration(self, site, original, variants, first, last):
        n0, n1 = self.names[(site.start, site.end)]
        name = self.text[n0:n1]
        k0, k1 = n0 - site.start, n1 - site.start

        def renamed(text, suffix):
            # The name keeps its place: the mutated text differs only after it.
            return text[:k0] + name + suffix + text[k1:]

        copies = [self.flatten(renamed(v, f"_TolvexMutant{n}")) for n, v in variants]
        body = " ".join(copies) + " " + renamed(original, "_TolvexOriginal")
        unsized = re.search(r"\b" + re.escape(name) + r"\s*\[\s*\]", original) is not None
        measured = re.search(r"(sizeof|ARRAY_SIZE)\s*\(?\s*" + re.escape(name) + r"\b", self.text) is not None
        if unsized and not measured:
            # Copies of other lengths: the name stands for the first element.
            chain = "".join(f"TOLVEX_MUTANT_ON ({n}) ? {name}_TolvexMutant{n} : " for n, _ in variants)
            pick = f"({chain}{name}_TolvexOriginal)"
        else:
            chain = "".join(f"TOLVEX_MUTANT_ON ({n}) ? &{name}_TolvexMutant{n} : " for n, _ in variants)
            pick = f"(*({chain}&{name}_TolvexOriginal))"
        eol = self.text.find("\n", site.end)
        if eol < 0:
            eol = len(self.text)
        self.pending_tail = (site.end, eol)
        return body + self.text[site.end:eol] + f"\n#line {last}\n#define {name} {pick}\n#line {last + 1}"

    def macro_name(self, site):
        """The name of the macro whose body holds the site, or None."""
        if site.directive < 0:
            return None
        d0, d1 = self.directives[site.directive]
        m = re.match(r"#\s*define\s+(\w+)", self.text[d0:d1])
        return m.group(1) if m else None

    def site_lines(self, site):
        return self.line_of(site.start), self.line_of(site.end)


def narrow(text, start, end, replacement):
    """The smallest span and replacement that make the same edit: the tokens
    the matched text and the replacement share at either end are left out."""
    old, _ = tokenize(text[start:end])
    new, _ = tokenize(replacement)
    if [t.text for t in old] == [t.text for t in new]:
        return start, end, replacement
    head = 0
    while head < min(len(old), len(new)) and old[head].text == new[head].text:
        head += 1
    back = 0
    while (back < min(len(old), len(new)) - head and old[-1 - back].text == new[-1 - back].text):
        back += 1
    a = start + (old[head].start if head < len(old) else (old[-1].end if old else 0))
    b = start + (old[len(old) - back - 1].end if len(old) - back > head else
                 (old[len(old) - back].start if back else end - start))
    if len(old) - back <= head:
        b = a  # a pure insertion
    ra = new[head].start if head < len(new) else (new[-1].end if new else 0)
    rb = new[len(new) - back - 1].end if len(new) - back > head else ra
    return a, b, replacement[ra:rb]


def statement_macros(defines):
    """Of defines (name -> body), the macros that expand to a statement: a
    body that starts with a statement keyword (do ... while), or holds a
    semicolon outside brackets, or starts with another such macro. (A brace
    may open an initializer: a GUID's bytes.)"""
    words_of = {name: [t.text for t in tokenize(body)[0] if t.kind != "comment"]
                for name, body in defines.items()}
    found = set()
    for name, words in words_of.items():
        depth = 0
        for w in words:
            depth += {"(": 1, "[": 1, ")": -1, "]": -1}.get(w, 0)
            if w == ";" and depth == 0:
                found.add(name)
                break
        if words and words[0] in _STATEMENT_WORDS:
            found.add(name)
    grew = True
    while grew:
        grew = False
        for name, words in words_of.items():
            if name not in found and words and words[0] in found:
                found.add(name)
                grew = True
    return found


def plan(schema_file, spans, levels):
    """Sites for mutants of one file. spans: number -> (start, end, replacement);
    levels: number -> index into FORMS. Returns (sites, numbers without a site)."""
    regions = []
    homeless = []
    for number, (a, b, replacement) in spans.items():
        a, b, replacement = narrow(schema_file.text, a, b, replacement)
        found = None
        level = levels.get(number, 0)
        while level < len(FORMS):
            found = schema_file.region(a, b, FORMS[level])
            if found:
                break
            level += 1
        levels[number] = level
        if not found:
            homeless.append(number)
            continue
        start, end, form, directive = found
        regions.append(Site(min(start, a), max(end, b), form, directive, [(number, a, b, replacement)]))
    # Overlapping sites become one: its extent is their union, its form the
    # statement form when any of them needs it.
    regions.sort(key=lambda s: (s.start, -s.end))
    merged = []
    for site in regions:
        if merged and site.start < merged[-1].end and site.directive == merged[-1].directive:
            last = merged[-1]
            if site.end > last.end and site.form != last.form:
                last.form = "statement"
            last.end = max(last.end, site.end)
            last.mutants += site.mutants
        else:
            merged.append(site)
    # A union of two expression sites may no longer be an expression; the
    # statement form of a site that grew is validated like any other.
    return merged, homeless


def relaxed_constants(text, kept=()):
    """The text with each `constexpr` relaxed, in words of the same length
    so that every offset holds: a variable's to
    `const` (a selected value is no constant, and a table or constant built
    from it can still be initialised when the program starts), a function's
    to `inline`, and each `static_assert` to `_TolvexUnused` (the selector
    header's no-op: these checks hold for the product's own constants, which
    the product build checks). A keyword inside a mutant's find text is
    relaxed too, as its replacement is (relaxed_fragment). Keywords whose
    offset is in kept stay as they are (a constant expression needs them).
    Returns (text, {offset of each
    relaxed keyword: the name it declares})."""
    tokens, _ = tokenize(text)
    code = [t for t in tokens if t.kind != "comment"]
    relaxed = {}
    out = list(text)
    for k, t in enumerate(code):
        if t.text not in ("constexpr", "static_assert") or t.start in kept:
            continue
        if t.text == "static_assert":
            out[t.start:t.end] = list("_TolvexUnused")
            continue
        if k > 0 and code[k - 1].text in ("if", "static"):
            # `if constexpr` is no declaration; a static member needs a constant.
            continue
        if k + 1 < len(code) and code[k + 1].text in ("const", "CONST"):
            # `constexpr CONST CHAR8 *x[]`: no second const in one place.
            continue
        # A variable: a name and then = [ { before any ( ; or the end.
        j = k + 1
        while j < len(code) and code[j].text not in ("(", "=", "[", "{", ";"):
            j += 1
        if j >= len(code) or code[j].text == ";":
            continue
        out[t.start:t.end] = list("inline   " if code[j].text == "(" else "const    ")
        relaxed[t.start] = code[j - 1].text
    return "".join(out), relaxed


def relaxed_fragment(text):
    """A mutant's replacement text relaxed as relaxed_constants relaxes the
    product text around it."""
    return relaxed_constants(text)[0]


def split_top_commas(code):
    """The pieces of code between its commas outside any bracket (the whole
    code as one piece when its brackets do not balance)."""
    tokens, _ = tokenize(code)
    depth, start, parts = 0, 0, []
    for tok in tokens:
        if tok.kind == "punct" and tok.text in _OPEN:
            depth += 1
        elif tok.kind == "punct" and tok.text in _CLOSE:
            depth -= 1
            if depth < 0:
                return [code]
        elif tok.kind == "punct" and tok.text == "," and depth == 0:
            parts.append(code[start:tok.start].strip())
            start = tok.end
    parts.append(code[start:].strip())
    return parts if depth == 0 else [code]
