"""The generator of a mutation run (scripts/mutate): the mutants of a C++
source, single changes of the kinds a developer makes by mistake, and which
files and mutants a run takes (test and Windows code get none; the ones in
scripts/mutate-equivalent.txt count apart; a sample per file).
tests/mutate/generator_test checks it on a fixture.
"""

import random
import re
import sys
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hh", ".hpp")

# Test code is not mutated.
TEST_ONLY_FOLDERS = ("tests/", "fuzz/", "bench/")

# The build's own tools: the launcher that the emulated 32-bit build makes
# at configure time, which no Linux build compiles.
BUILD_TOOL_FOLDERS = ("cmake/",)

EQUIVALENT_LIST = ROOT / "scripts" / "mutate-equivalent.txt"


# ---------------------------------------------------------------------------
# The mutants of a source.

PUNCTUATORS = sorted(
    "<<= >>= <=> ->* ... :: << >> <= >= == != && || ++ -- -> += -= *= /= %= &= |= ^= ## "
    "{ } [ ] ( ) ; : , . ? ~ ! + - * / % ^ & | = < > #".split(),
    key=len,
    reverse=True,
)

KEYWORDS = set(
    """alignas alignof asm auto bool break case catch char char16_t char32_t char8_t class const
    consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default
    delete do double dynamic_cast else enum explicit export extern false float for friend goto if
    inline int long mutable namespace new noexcept nullptr operator private protected public
    register reinterpret_cast requires return short signed sizeof static static_assert static_cast
    struct switch template this thread_local throw true try typedef typeid typename union unsigned
    using virtual void volatile wchar_t while""".split()
)

# Macros whose value the Linux build knows, for the code that #if and #ifdef
# leave out of it.
DEFINED_ON_LINUX = {"__linux__", "__unix__", "__GNUC__", "__cplusplus"}
UNDEFINED_ON_LINUX = {"_WIN32", "_WIN64", "_MSC_VER", "__MINGW32__", "__MINGW64__", "__APPLE__", "__CYGWIN__"}


@dataclass
class Token:
    kind: str  # "id", "num", "str" (string or character literal), "op"
    text: str
    start: int
    end: int
    line: int
    space_before: bool
    live: bool = True  # False: in code that the Linux build leaves out


@dataclass
class Mutant:
    path: str
    line: int
    start: int
    end: int
    replacement: str
    change: str
    line_text: str
    number: int = 0  # the position in the file's list, from 1

    def key(self):
        return (self.path, self.line_text, self.change)

    def apply(self, source):
        return source[: self.start] + self.replacement + source[self.end :]


def _kleene_not(a):
    return None if a is None else not a


def _kleene_and(a, b):
    if a is False or b is False:
        return False
    return True if a and b else None


def _kleene_or(a, b):
    if a is True or b is True:
        return True
    return False if a is False and b is False else None


def evaluate_condition(expression):
    """True, False, or None (unknown) for an #if expression on this Linux build."""
    parts = re.findall(r"defined|\w+|&&|\|\||[()!]|\S", expression)
    at = 0

    def peek():
        return parts[at] if at < len(parts) else None

    def take():
        nonlocal at
        at += 1
        return parts[at - 1]

    def primary():
        token = take() if peek() is not None else None
        if token == "!":
            return _kleene_not(primary())
        if token == "(":
            value = disjunction()
            if take() != ")":
                raise ValueError
            return value
        if token == "defined":
            parenthesised = peek() == "("
            if parenthesised:
                take()
            name = take()
            if parenthesised and take() != ")":
                raise ValueError
            if name in DEFINED_ON_LINUX:
                return True
            return False if name in UNDEFINED_ON_LINUX else None
        if token is not None and re.fullmatch(r"\d+[uUlL]*", token):
            return int(re.match(r"\d+", token).group()) != 0
        if token is not None and re.fullmatch(r"\w+", token):
            return False if token in UNDEFINED_ON_LINUX else None
        raise ValueError

    def conjunction():
        value = primary()
        while peek() == "&&":
            take()
            value = _kleene_and(value, primary())
        return value

    def disjunction():
        value = conjunction()
        while peek() == "||":
            take()
            value = _kleene_or(value, conjunction())
        return value

    try:
        value = disjunction()
        return value if at == len(parts) else None
    except (ValueError, IndexError):
        return None


def tokenize(source):
    """The tokens of a C++ source without comments and preprocessor lines.
    Tokens in code that the Linux build leaves out have live False."""
    tokens = []
    conditions = []  # per open #if: [a branch taken so far, this branch's value]
    live = True
    at = 0
    line = 1
    line_start = True  # only blanks since the last newline
    space_before = True
    length = len(source)
    while at < length:
        char = source[at]
        if char == "\n":
            line += 1
            at += 1
            line_start = True
            space_before = True
            continue
        if char in " \t\r\f\v":
            at += 1
            space_before = True
            continue
        if source.startswith("//", at):
            at = source.find("\n", at)
            at = length if at < 0 else at
            continue
        if source.startswith("/*", at):
            end = source.find("*/", at + 2)
            end = length if end < 0 else end + 2
            line += source.count("\n", at, end)
            at = end
            space_before = True
            continue
        if char == "#" and line_start:
            # A preprocessor line, with its continuations.
            end = at
            while True:
                newline = source.find("\n", end)
                if newline < 0:
                    newline = length
                if newline > at and source[newline - 1] == "\\":
                    end = newline + 1
                    continue
                end = newline
                break
            directive = source[at + 1 : end].replace("\\\n", " ")
            directive = re.sub(r"/\*.*?\*/|//.*", " ", directive).strip()
            match = re.match(r"(\w+)\s*(.*)", directive)
            if match:
                name, argument = match.group(1), match.group(2).strip()
                if name in ("if", "ifdef", "ifndef"):
                    if name == "if":
                        value = evaluate_condition(argument)
                    else:
                        value = evaluate_condition("defined(" + argument + ")")
                        value = _kleene_not(value) if name == "ifndef" else value
                    conditions.append([value, value])
                elif name == "elif" and conditions:
                    taken, _ = conditions[-1]
                    value = evaluate_condition(argument)
                    conditions[-1] = [_kleene_or(taken, value), _kleene_and(_kleene_not(taken), value)]
                elif name == "else" and conditions:
                    taken, _ = conditions[-1]
                    conditions[-1] = [True, _kleene_not(taken)]
                elif name == "endif" and conditions:
                    conditions.pop()
                live = all(value is not False for _, value in conditions)
            line += source.count("\n", at, end)
            at = end
            continue
        line_start = False
        token_start = at
        kind = None
        literal = re.compile(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(').match(source, at)
        if literal:
            # A raw string literal: up to )delimiter".
            end = source.find(")" + literal.group(1) + '"', literal.end())
            at = length if end < 0 else end + len(literal.group(1)) + 2
            kind = "str"
        else:
            literal = re.compile(r"(?:u8|u|U|L)?(['\"])").match(source, at)
            if literal:
                quote = literal.group(1)
                at = literal.end()
                while at < length and source[at] != quote and source[at] != "\n":
                    at += 2 if source[at] == "\\" else 1
                at += 1
                kind = "str"
        if kind is None:
            number = re.compile(r"\.?[0-9](?:[eEpP][+-]|'(?=[0-9a-zA-Z])|[0-9a-zA-Z_.])*").match(source, at)
            word = re.compile(r"[A-Za-z_]\w*").match(source, at)
            if number:
                at, kind = number.end(), "num"
            elif word:
                at, kind = word.end(), "id"
            else:
                for punctuator in PUNCTUATORS:
                    if source.startswith(punctuator, at):
                        at += len(punctuator)
                        break
                else:
                    at += 1  # a character of no token: kept as itself
                kind = "op"
        text = source[token_start:at]
        tokens.append(Token(kind, text, token_start, at, line, space_before, live))
        line += text.count("\n")  # a raw string over lines
        space_before = False
    return tokens


class Structure:
    """What the operators need to know of a token list: matching brackets
    (template angle brackets among them), and the kind of each brace."""

    def __init__(self, tokens):
        self.tokens = tokens
        self.match = {}
        self.template = set()  # indexes of < > >> that are template brackets
        self.brace_kind = {}  # index of { -> "class", "namespace" or "block"
        self.scope = []  # per token: the kind of the innermost brace around it
        self.control_paren = set()  # indexes of ( and ) of if, while, for, switch
        stack = []
        for index, token in enumerate(tokens):
            if token.text in ("(", "[", "{"):
                stack.append(index)
            elif token.text in (")", "]", "}") and stack:
                opening = stack.pop()
                self.match[opening] = index
                self.match[index] = opening
                if token.text == ")" and opening > 0 and tokens[opening - 1].text in ("if", "while", "for", "switch"):
                    self.control_paren.update((opening, index))
        for index, token in enumerate(tokens):
            if token.text == "<" and index not in self.template and self._opens_template(index):
                self._mark_template(index)
        kinds = ["namespace"]
        for index, token in enumerate(tokens):
            if token.text == "{":
                kind = self._brace_kind(index)
                self.brace_kind[index] = kind
                self.scope.append(kinds[-1])
                kinds.append(kind)
            elif token.text == "}":
                if len(kinds) > 1:
                    kinds.pop()
                self.scope.append(kinds[-1])
            else:
                self.scope.append(kinds[-1])

    def _opens_template(self, index):
        if index == 0:
            return False
        before = self.tokens[index - 1]
        if before.text == "operator" or (index > 1 and self.tokens[index - 2].text == "operator"):
            return False
        if before.text in ("template", "static_cast", "dynamic_cast", "const_cast", "reinterpret_cast"):
            return True
        return before.kind == "id" and before.text not in KEYWORDS and self._template_end(index) is not None

    def _template_end(self, index):
        """The index of the > (or >>) closing the template argument list opened
        at index, when what lies between can be nothing else."""
        depth = 0
        at = index
        while at < len(self.tokens):
            text = self.tokens[at].text
            if text == "<":
                depth += 1
            elif text == ">":
                depth -= 1
            elif text == ">>":
                depth -= 2
            elif text in ("(", "["):
                at = self.match.get(at, len(self.tokens))
            elif self.tokens[at].kind == "op" and text not in ("::", ",", "*", "&", "...", "-"):
                return None
            if depth <= 0:
                return at
            at += 1
        return None

    def _mark_template(self, index):
        """Marks the brackets of the template argument list opened at index,
        and matches each < to its > (a >> closes two)."""
        opened = []
        at = index
        while at < len(self.tokens):
            text = self.tokens[at].text
            if text == "<":
                opened.append(at)
                self.template.add(at)
            elif text in (">", ">>"):
                self.template.add(at)
                for _ in range(2 if text == ">>" else 1):
                    if opened:
                        self.match[opened.pop()] = at
                if not opened:
                    return
            elif text in ("(", "["):
                at = self.match.get(at, len(self.tokens))
            at += 1

    def _brace_kind(self, index):
        # Back to the end of the previous statement or brace.
        at = index - 1
        while at >= 0 and self.tokens[at].text not in (";", "{", "}"):
            if self.tokens[at].text == ")":
                return "block"  # a function body, a lambda, a control statement
            if self.tokens[at].text in ("class", "struct", "union", "enum"):
                return "class"
            if self.tokens[at].text in ("namespace", "extern"):
                return "namespace"
            at -= 1
        return "block"


class Generator:
    """The mutants of one source file, in the order of their place in it."""

    def __init__(self, path, source):
        self.path = path
        self.source = source
        self.line_spans = {}  # line -> (start of its first token, end of its last)
        self.tokens = tokenize(source)
        self.structure = Structure(self.tokens)
        for token in self.tokens:
            start, _ = self.line_spans.get(token.line, (token.start, token.end))
            self.line_spans[token.line] = (start, token.end)
        self.mutable = [token.live for token in self.tokens]
        self._leave_out_calls(("static_assert", "assert"))
        self.declared = self._declared_types()
        self.mutants = []

    def _leave_out_calls(self, names):
        for index, token in enumerate(self.tokens):
            if token.text in names and index + 1 < len(self.tokens) and self.tokens[index + 1].text == "(":
                end = self.structure.match.get(index + 1, index + 1)
                for inner in range(index, end + 1):
                    self.mutable[inner] = False

    def line_text(self, line):
        """A line's code with its blanks made single, without a comment at its
        end: it keys the equivalent mutants, and so outlives edits of both."""
        start, end = self.line_spans.get(line, (0, 0))
        return " ".join(self.source[start:end].split())

    def text(self, first, last):
        """The source text from token first to token last, both included."""
        return self.source[self.tokens[first].start : self.tokens[last].end]

    def add(self, first, last, replacement, change, at=None):
        """A mutant that puts replacement for tokens first to last; it is named
        by the line of token at (first when not given)."""
        start, end = self.tokens[first].start, self.tokens[last].end
        if not all(self.mutable[first : last + 1]):
            return
        # Newlines stay where they were, so that the lines after keep their numbers.
        replacement += "\n" * (self.source.count("\n", start, end) - replacement.count("\n"))
        line = self.tokens[first if at is None else at].line
        line_text = self.line_text(line)
        self.mutants.append(Mutant(self.path, line, start, end, replacement, change, line_text))

    # The operators.

    BOUNDARIES = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "==", "&&": "||", "||": "&&"}

    def boundaries(self, index, token):
        if token.kind != "op" or token.text not in self.BOUNDARIES or index in self.structure.template:
            return
        if index > 0 and self.tokens[index - 1].text == "operator":
            return
        if token.text == "&&" and not token.space_before:
            return  # T&& x: a reference, written without a blank before
        replacement = self.BOUNDARIES[token.text]
        change = f"{token.text} to {replacement}"
        if token.text in ("&&", "||"):
            # In a chain a || b || c, the two operands of the one changed are
            # put in parentheses, as the compiler asks of && within ||.
            first, first_sibling = self._operand_edge(index, -1)
            last, last_sibling = self._operand_edge(index, +1)
            if first_sibling or last_sibling:
                left = self.source[self.tokens[first].start : token.start]
                right = self.source[token.end : self.tokens[last].end]
                self.add(first, last, f"({left}{replacement}{right})", change, at=index)
                return
        self.add(index, index, replacement, change)

    OPERAND_ENDS = {",", ";", "?", ":", "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "return"}

    def _operand_edge(self, index, step):
        """The first (step -1) or last (step +1) token of the operand beside
        the logical operator at index, and whether the same operator lies
        beyond it at the same level."""
        at = index + step
        while 0 <= at < len(self.tokens):
            text = self.tokens[at].text
            if text in (("(", "[", "{") if step < 0 else (")", "]", "}")) or text in self.OPERAND_ENDS:
                return at - step, False
            if text == self.tokens[index].text and self.tokens[at].space_before:
                return at - step, True
            if text in ((")", "]", "}") if step < 0 else ("(", "[", "{")):
                at = self.structure.match.get(at, at)
            at += step
        return at - step, False

    def negated_condition(self, index, token):
        if token.text not in ("if", "while") or index + 1 >= len(self.tokens):
            return
        opening = index + 1
        if self.tokens[opening].text != "(" or opening not in self.structure.match:
            return  # if constexpr, or a broken source
        closing = self.structure.match[opening]
        first = opening + 1
        at = first
        while at < closing:  # if (init; condition): the condition
            if self.tokens[at].text in ("(", "[", "{"):
                at = self.structure.match.get(at, closing)
            elif self.tokens[at].text == ";":
                first = at + 1
            at += 1
        if first >= closing or self._declares(first, closing):
            return
        self.add(first, closing - 1, "!(" + self.text(first, closing - 1) + ")", f"{token.text} condition negated")

    def _declares(self, first, end):
        """Whether tokens first..end-1 declare a variable (if (auto x = f()))."""
        if self.tokens[first].text in self.TYPE_WORDS:
            return True
        for at in range(first + 2, end):
            if self.tokens[at].text == "=" and self.tokens[at - 1].kind == "id":
                before = self.tokens[at - 2]
                if before.kind == "id" or before.text in ("*", "&", ">"):
                    return True
        return False

    TYPE_WORDS = {"auto", "const", "constexpr", "static", "bool", "char", "int", "long", "short", "signed",
                  "unsigned", "float", "double"}

    INTEGER = re.compile(r"(0[xX])([0-9a-fA-F']+)([uUlLzZ]*)|(0[bB])([01']+)([uUlLzZ]*)|([0-9][0-9']*)([uUlLzZ]*)")

    def integer_constant(self, index, token):
        if token.kind != "num":
            return
        match = self.INTEGER.fullmatch(token.text)
        if not match:
            return  # a floating-point number
        if self._pure_virtual(index):
            return
        if match.group(1):
            prefix, digits, suffix, base = match.group(1), match.group(2), match.group(3), 16
        elif match.group(4):
            prefix, digits, suffix, base = match.group(4), match.group(5), match.group(6), 2
        else:
            digits, suffix = match.group(7), match.group(8)
            octal = len(digits) > 1 and digits.startswith("0")
            prefix, base = ("0", 8) if octal else ("", 10)
        value = int(digits.replace("'", ""), base)
        for changed in (value + 1, value - 1):
            if changed < 0:
                replacement = f"(-1{suffix})"
            elif base == 16:
                replacement = prefix + (format(changed, "X") if digits.isupper() else format(changed, "x")) + suffix
            elif base == 2:
                replacement = prefix + format(changed, "b") + suffix
            elif base == 8:
                replacement = "0" + format(changed, "o") + suffix
            else:
                replacement = str(changed) + suffix
            self.add(index, index, replacement, f"{token.text} to {replacement.strip('()')}")

    def _pure_virtual(self, index):
        return (
            index >= 2
            and self.tokens[index - 1].text == "="
            and self.tokens[index - 2].text in (")", "const", "override", "final", "noexcept")
            and index + 1 < len(self.tokens)
            and self.tokens[index + 1].text == ";"
        )

    def returned_constant(self, index, token):
        if token.text != "return" or index + 2 >= len(self.tokens) or self.tokens[index + 2].text != ";":
            return
        value = self.tokens[index + 1]
        if value.text in ("true", "false"):
            replacement = "false" if value.text == "true" else "true"
        elif value.kind == "num" and self.INTEGER.fullmatch(value.text):
            replacement = "1" if int(re.sub(r"[^0-9]", "", value.text) or "0") == 0 else "0"
            if value.text.lower().startswith(("0x", "0b")) or re.search(r"[uUlLzZ]", value.text):
                return  # the +-1 mutants change it
        elif value.kind == "num":
            try:
                zero = float(re.sub(r"[fFlL]$", "", value.text.replace("'", ""))) == 0
            except ValueError:
                return  # a hexadecimal floating-point number
            replacement = "1.0" if zero else "0.0"
        else:
            return
        self.add(index + 1, index + 1, replacement, f"return {value.text} to return {replacement}")

    def _call_chain_end(self, first, limit):
        """For a call chain a.b(...)->c(...) starting at first, the index of its
        last closing parenthesis; None when the tokens are no such chain."""
        at = first
        if at < limit and self.tokens[at].text == "::":
            at += 1
        called = False
        while at < limit:
            token = self.tokens[at]
            if token.kind != "id" or (token.text in KEYWORDS and not (token.text == "this" and at == first)):
                return None
            at += 1
            if at < limit and self.tokens[at].text == "<":
                if at not in self.structure.template:
                    return None
                at = self.structure.match.get(at, limit) + 1  # past the template arguments
            if at < limit and self.tokens[at].text == "(":
                at = self.structure.match.get(at, limit)
                if at >= limit:
                    return None
                called = True
                at += 1
            if at < limit and self.tokens[at].text in (".", "->", "::"):
                at += 1
                continue
            return at - 1 if called and self.tokens[at - 1].text == ")" else None
        return None

    def _chain_name(self, first, last):
        """A call chain's text with its arguments left out: a.b(...).c(...)."""
        parts = []
        at = first
        while at <= last:
            parts.append(self.tokens[at].text)
            if self.tokens[at].text == "(":
                at = self.structure.match[at]
                parts.append("...)")
            at += 1
        return "".join(parts)

    def _statement_starts(self, index):
        if self.structure.scope[index] != "block":
            return False
        if index == 0:
            return False
        before = self.tokens[index - 1]
        if before.text in ("{", "}", ";"):
            # Not the clauses of a for: their parentheses enclose them.
            return not (before.text == ";" and self._inside_parentheses(index))
        if before.text == ":":
            return self._case_label(index - 1) or (index >= 2 and self.tokens[index - 2].text == "default")
        if before.text == ")":
            return index - 1 in self.structure.control_paren
        return before.text in ("else", "do")

    def _inside_parentheses(self, index):
        at = index - 1
        while at >= 0:
            text = self.tokens[at].text
            if text in (")", "]", "}"):
                at = self.structure.match.get(at, at)
            elif text in ("(", "["):
                return True
            elif text == "{":
                return False
            at -= 1
        return False

    def _case_label(self, colon):
        at = colon - 1
        while at >= 0 and self.tokens[at].text not in (";", "{", "}", ":", "?", "case"):
            at -= 1
        return at >= 0 and self.tokens[at].text == "case"

    def dropped_call(self, index, token):
        if not self._statement_starts(index):
            return
        first = index
        if token.text == "(" and self.text(index, min(index + 2, len(self.tokens) - 1)) == "(void)":
            first = index + 3  # (void)f(): a result thrown away on purpose
        last = self._call_chain_end(first, len(self.tokens))
        if last is None or last + 1 >= len(self.tokens) or self.tokens[last + 1].text != ";":
            return
        self.add(index, last + 1, "{}", f"call dropped: {self._chain_name(first, last)}")

    def dropped_checked_call(self, index, token):
        # if (!f(...)): f skipped, taken as having succeeded.
        if token.text != "!" or not self._in_condition(index):
            return
        last = self._call_chain_end(index + 1, len(self.tokens))
        if last is None or last + 1 >= len(self.tokens) or self.tokens[last + 1].text not in (")", "&&", "||"):
            return
        self.add(index, last, "false", f"checked call dropped: !{self._chain_name(index + 1, last)} to false")

    def _in_condition(self, index):
        at = index - 1
        while at >= 0:
            text = self.tokens[at].text
            if text == ")":
                at = self.structure.match.get(at, at)
            elif text == "(":
                return at in self.structure.control_paren and self.tokens[at - 1].text in ("if", "while")
            elif text in (";", "{", "}"):
                return False
            at -= 1
        return False

    def swapped_arguments(self, index, token):
        if token.text != "(" or index == 0 or index not in self.structure.match:
            return
        before = self.tokens[index - 1]
        if not (before.kind == "id" and before.text not in KEYWORDS) and index - 1 not in self.structure.template:
            return
        closing = self.structure.match[index]
        arguments = []  # (first, last) token index of each
        first = index + 1
        at = first
        while at < closing:
            text = self.tokens[at].text
            if text in ("(", "[", "{"):
                at = self.structure.match.get(at, closing)
            elif text == "<" and at in self.structure.template:
                at = self.structure.match.get(at, closing)
            elif text == ",":
                arguments.append((first, at - 1))
                first = at + 1
            at += 1
        arguments.append((first, closing - 1))
        for (a_first, a_last), (b_first, b_last) in zip(arguments, arguments[1:]):
            a, b = self._argument_type(a_first, a_last), self._argument_type(b_first, b_last)
            a_text, b_text = self.text(a_first, a_last), self.text(b_first, b_last)
            if a is None or a != b or a_text == b_text:
                continue
            self.add(
                a_first,
                b_last,
                b_text + self.source[self.tokens[a_last].end : self.tokens[b_first].start] + a_text,
                f"arguments swapped: {a_text}, {b_text}",
            )

    def _argument_type(self, first, last):
        """The type of a simple argument when known cheaply: integer and
        floating-point literals, and names declared with one type in the file."""
        if first > last:
            return None
        if self.tokens[first].text == "-" and first < last:
            first += 1
        if first != last:
            return None
        token = self.tokens[first]
        if token.kind == "num":
            return "integer literal" if self.INTEGER.fullmatch(token.text) else "floating literal"
        if token.kind == "id":
            return self.declared.get(token.text)
        return None

    def _declared_types(self):
        """Name -> type for names the file declares with one type only, as in
        `std::uint32_t capacity` or `const double rate = ...`."""
        types = {}
        qualifiers = {"const", "constexpr", "static", "inline", "volatile", "mutable", "&", "&&"}
        for index, token in enumerate(self.tokens):
            if token.kind != "id" or token.text in KEYWORDS or index + 1 >= len(self.tokens):
                continue
            if self.tokens[index + 1].text not in (",", ")", "=", ";", "{", "[", ":"):
                continue
            at = index - 1
            parts = []
            while at >= 0 and (self.tokens[at].kind == "id" or self.tokens[at].text in ("::", "*", "&", "&&")
                               or at in self.structure.template):
                if self.tokens[at].text in ("return", "case", "goto", "else", "delete", "new", "throw", "using"):
                    parts = []
                    break
                parts.insert(0, self.tokens[at].text)
                at -= 1
            if at >= 0 and self.tokens[at].text not in ("(", ",", ";", "{", "}"):
                continue
            kind = " ".join(part for part in parts if part not in qualifiers)
            if not kind or kind == "auto" or not re.search(r"\w", kind):
                continue
            types.setdefault(token.text, set()).add(kind)
        return {name: next(iter(kinds)) for name, kinds in types.items() if len(kinds) == 1}

    def generate(self):
        operators = (
            self.boundaries,
            self.negated_condition,
            self.integer_constant,
            self.returned_constant,
            self.dropped_call,
            self.dropped_checked_call,
            self.swapped_arguments,
        )
        for index, token in enumerate(self.tokens):
            for operator in operators:
                operator(index, token)
        # One mutant per distinct change; the same change of the same line
        # text elsewhere in the file gets a number, so that keys stay apart.
        seen = set()
        mutants = []
        for mutant in self.mutants:
            if (mutant.start, mutant.end, mutant.replacement) in seen:
                continue
            seen.add((mutant.start, mutant.end, mutant.replacement))
            mutants.append(mutant)
        mutants.sort(key=lambda mutant: (mutant.start, mutant.end))
        counts = {}
        for mutant in mutants:
            counts[mutant.key()] = counts.get(mutant.key(), 0) + 1
        repeats = {}
        for number, mutant in enumerate(mutants, 1):
            mutant.number = number
            if counts[mutant.key()] > 1:
                repeats[mutant.key()] = repeats.get(mutant.key(), 0) + 1
                mutant.change += f" (#{repeats[mutant.key()]})"
        return mutants


def generate_mutants(path, source):
    """The mutants of a source file: path is its name relative to the
    repository, source its text."""
    return Generator(path, source).generate()


# ---------------------------------------------------------------------------
# Which files and mutants a run takes.


def why_not_mutated(path, built_sources):
    """Why a file gets no mutants, or None when it does."""
    if path.startswith(TEST_ONLY_FOLDERS) or re.search(r"_test\.\w+$", path):
        return "test code"
    if path.startswith(BUILD_TOOL_FOLDERS):
        return "a tool of the build, not in the Linux build"
    if "/windows/" in "/" + path:
        return "Windows code, not in the Linux build"
    if not path.endswith(SOURCE_SUFFIXES):
        return "not a C++ source"
    if built_sources is not None and path.endswith((".cpp", ".cc")) and path not in built_sources:
        return "not in the Linux build"
    return None


def read_equivalents(path=EQUIVALENT_LIST):
    """The equivalent mutants: key (file, line text, change) -> reason."""
    equivalents = {}
    if not path.exists():
        return equivalents
    entry = {}
    lines = path.read_text(encoding="utf-8").split("\n") + [""]
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            continue
        if not line.strip():
            if entry:
                missing = {"file", "line", "change", "why"} - entry.keys()
                if missing:
                    sys.exit(f"mutate: {path}:{number - 1}: an entry without {', '.join(sorted(missing))}")
                key = (entry["file"], " ".join(entry["line"].split()), entry["change"])
                equivalents[key] = entry["why"]
                entry = {}
            continue
        name, colon, value = line.partition(":")
        if not colon or name not in ("file", "line", "change", "why"):
            sys.exit(f"mutate: {path}:{number}: expected file:, line:, change: or why:, found: {line}")
        entry[name] = value.strip()
    return equivalents


def stale_equivalents(equivalents, root=ROOT):
    """The keys of the list that no mutant of their file, as it is now, has:
    the file is gone, or its line or the change was edited since the entry
    was written. Such an entry marks nothing, and the mutant it meant (if any
    is left) counts again."""
    made = {}
    stale = []
    for key in sorted(equivalents):
        path = key[0]
        if path not in made:
            source = root / path
            made[path] = (
                {m.key() for m in generate_mutants(path, source.read_text(encoding="utf-8"))}
                if source.is_file()
                else set()
            )
        if key not in made[path]:
            stale.append(key)
    return stale


def sample(mutants, per_file, seed):
    """At most per_file of one file's mutants, the same ones for the same seed
    and file, in the order of the file."""
    if per_file is None or len(mutants) <= per_file:
        return mutants
    chooser = random.Random(f"{seed}/{mutants[0].path}")
    return [mutants[index] for index in sorted(chooser.sample(range(len(mutants)), per_file))]
