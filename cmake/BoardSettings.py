#!/usr/bin/env python3
"""Build settings of one image from board files in the PCD syntax of an
EDK II platform description (DSC).

  BoardSettings.py --base SHIPPED.dsc [--board BOARD.dsc] --header OUT.h
                   [--depex-out OUT.txt] [--resolved-out OUT.json] [--summary]

SHIPPED.dsc sets every setting the image reads (the shipped values);
BOARD.dsc, if given, holds only what a board changes: a setting it leaves
out keeps the shipped value. The file format:

  [Defines]
    DEPEX = TRUE                      # or gDebugOutputProtocolGuid
    DEFINE UART_BASE = 0x2F8
  [PcdsFixedAtBuild.common]
    gEfiMdeModulePkgTokenSpaceGuid.PcdSerialRegisterBase|$(UART_BASE)
    PcdSerialPciDeviceInfo|{0x1C, 0x04, UINT16(0x44), 0xFF, 0x00, 0x00, 0x00}
  [PcdsPatchableInModule.X64]
    PcdDebugPrintErrorLevel|0x80000000 | 0x04

A `PcdName|Value|Type` or `PcdName|Value|VOID*|MaxSize` line, as a DSC
may write it, is accepted when the type is the setting's own. The file is
read as a platform description is read for an X64 DXE driver of the
DEFAULT SKU: section tags in any case; .common, .X64, .DEFAULT and
.DXE_DRIVER qualifiers apply, an .X64 value over a .common one; sections
of other architectures, SKUs and module types are skipped (and listed by
--summary); a TokenSpace. prefix must be the declaring package's; DEFINE
and $(NAME), !include, !if/!ifdef/!ifndef/!elseif/!else/!endif, !error,
value expressions and UINT8/16/32/64(..) array elements. PcdDebugPrintErrorLevel
may be set under [PcdsFixedAtBuild]: it is then a constant, not patchable.

Writes OUT.h (the AutoGenPcd.h that the image's sources include), with
--depex-out the board's dependency expression (TRUE or the GUID C name),
and with --resolved-out the resolved view of the image's settings: every
setting's type, section, value and where it came from (the shipped file or
the board file, FILE:LINE), its shipped value, and the dependency
expression. The demo and the QEMU scenarios derive what they expect of an
image from that view. With --summary it prints one line per setting the
board changes, or "shipped settings", then each section skipped.
A bad file is refused with one line per fault, `FILE:LINE: reason`, on
standard error, exit status 1, and nothing written (a stale OUT.h from an
earlier run is removed, so that no build can take it).
"""

import argparse
import difflib
import json
import re
import sys
from dataclasses import dataclass
from pathlib import Path

FIXED = "PcdsFixedAtBuild"
PATCHABLE = "PcdsPatchableInModule"
DEFINES = "Defines"

# Dependency expressions a board may choose, by the name the file uses.
DEPEX_CHOICES = ("TRUE", "gDebugOutputProtocolGuid")

# Bytes of one PCI_UART_DEVICE_INFO entry: Device, Function, PMCSR offset.
DEVICE_ENTRY_SIZE = 4
DEVICE_END = 0xFF
PCI_CONFIG_SPACE_SIZE = 0x1000

# FCR bits that decide the write FIFO size.
B_UART_FCR_FIFOE = 0x01
B_UART_FCR_FIFO64 = 0x20

# Highest UART register index the driver touches (MSR).
UART_LAST_REGISTER = 6
MAX_IO_PORT = 0xFFFF


# Token spaces of the packages that declare this image's settings: EDK II's
# MdePkg and MdeModulePkg, and the driver's own package (its DEC ships with
# the binary module, cmake/FirmwareFile.py).
TOKEN_SPACES = {"MdePkg": "gEfiMdePkgTokenSpaceGuid", "MdeModulePkg": "gEfiMdeModulePkgTokenSpaceGuid",
                "TolvexRedfishPkg": "gTolvexRedfishPkgTokenSpaceGuid"}


@dataclass(frozen=True)
class Setting:
    name: str
    type: str  # BOOLEAN, UINT8, UINT32, UINT64 or VOID*
    section: str  # the section of the shipped settings
    group: str
    # The package whose DEC declares it (its token space: TOKEN_SPACES).
    package: str = "MdeModulePkg"
    # Other sections the setting may take in a board file: the level, like
    # any platform description's, may be fixed at build instead.
    also: tuple = ()

    def sections(self):
        return (self.section,) + self.also

    @property
    def space(self):
        return TOKEN_SPACES[self.package]


# Every setting the image's sources read, with its type and the section a
# platform description gives it. The shipped values live in the shipped
# board file, not here.
SETTINGS = [
    Setting("PcdMaximumAsciiStringLength", "UINT32", FIXED, "Platform services", package="MdePkg"),
    Setting("PcdMaximumUnicodeStringLength", "UINT32", FIXED, "Platform services", package="MdePkg"),
    Setting("PcdPciExpressBaseAddress", "UINT64", FIXED, "Platform services", package="MdePkg"),
    Setting("PcdPciExpressBaseSize", "UINT64", FIXED, "Platform services", package="MdePkg"),
    Setting("PcdDebugPropertyMask", "UINT8", FIXED, "Debug print and assertion", package="MdePkg"),
    Setting("PcdFixedDebugPrintErrorLevel", "UINT32", FIXED, "Debug print and assertion", package="MdePkg"),
    Setting("PcdDebugPrintErrorLevel", "UINT32", PATCHABLE, "Debug print error level", package="MdePkg",
            also=(FIXED,)),
    Setting("PcdDebugPrintErrorLevelNoConfigTable", "UINT64", PATCHABLE, "Debug print error level",
            package="TolvexRedfishPkg"),
    Setting("PcdSerialUseMmio", "BOOLEAN", FIXED, "Serial register access and PCI UART"),
    Setting("PcdSerialRegisterAccessWidth", "UINT8", FIXED, "Serial register access and PCI UART"),
    Setting("PcdSerialRegisterStride", "UINT32", FIXED, "Serial register access and PCI UART"),
    Setting("PcdSerialRegisterBase", "UINT64", FIXED, "Serial register access and PCI UART"),
    Setting("PcdSerialPciDeviceInfo", "VOID*", FIXED, "Serial register access and PCI UART"),
    Setting("PcdSerialLineControl", "UINT8", FIXED, "Dual-UART initialisation and output"),
    Setting("PcdSerialFifoControl", "UINT8", FIXED, "Dual-UART initialisation and output"),
    Setting("PcdSerialExtendedTxFifoSize", "UINT32", FIXED, "Dual-UART initialisation and output"),
    Setting("PcdSerialUseHardwareFlowControl", "BOOLEAN", FIXED, "Dual-UART initialisation and output"),
    Setting("PcdSerialDetectCable", "BOOLEAN", FIXED, "Dual-UART initialisation and output"),
    Setting("PcdSerialPollBudget", "UINT32", FIXED, "Dual-UART initialisation and output",
            package="TolvexRedfishPkg"),
]
BY_NAME = {s.name: s for s in SETTINGS}
TYPE_MAX = {"UINT8": 0xFF, "UINT16": 0xFFFF, "UINT32": 0xFFFFFFFF, "UINT64": 0xFFFFFFFFFFFFFFFF}

NUMBER_RE = re.compile(r"^(0[xX][0-9A-Fa-f]+|[0-9]+)$")


@dataclass
class Value:
    value: object  # int, bool or bytes
    where: str  # FILE:LINE of the line that set it
    section: str = None  # the section it was set in
    origin: str = None  # the board file read (the line may be in a file it includes)


def parse_number(text):
    if not NUMBER_RE.match(text):
        return None
    return int(text, 0) if text.lower().startswith("0x") else int(text, 10)


def strip_comment(line):
    """The line without its comment: "#" outside a quoted string."""
    quote = None
    for index, char in enumerate(line):
        if quote:
            quote = None if char == quote else quote
        elif char == '"':
            quote = char
        elif char == "#":
            return line[:index].strip()
    return line.strip()


# ---------------------------------------------------------------------------
# Expressions, as a platform description writes them in a PCD value and in
# !if: numbers, TRUE/FALSE, quoted strings (in !if), parentheses, and the
# operators below, with C's precedence (lowest first).
# ---------------------------------------------------------------------------

TOKEN_RE = re.compile(r"""\s*(?:
    (?P<number>(?:0[xX][0-9A-Fa-f]+|[0-9]+)(?![A-Za-z0-9_]))
  | (?P<string>"[^"]*")
  | (?P<op>\|\||&&|==|!=|<=|>=|<<|>>|[|&^~!+\-*/%()<>])
  | (?P<word>[A-Za-z_][A-Za-z0-9_]*)
  )""", re.VERBOSE)
TRUE_WORDS = ("TRUE", "True", "true")
FALSE_WORDS = ("FALSE", "False", "false")
# The DSC specification's word forms of the operators.
WORD_OPERATORS = {"or": "||", "OR": "||", "and": "&&", "AND": "&&", "not": "!", "NOT": "!", "xor": "^",
                  "XOR": "^", "EQ": "==", "NE": "!=", "LT": "<", "GT": ">", "LE": "<=", "GE": ">="}
BINARY_LEVELS = [("||",), ("&&",), ("|",), ("^",), ("&",), ("==", "!="), ("<", ">", "<=", ">="),
                 ("<<", ">>"), ("+", "-"), ("*", "/", "%")]


class ExpressionError(Exception):
    pass


@dataclass(frozen=True)
class Word:
    """A bare word of an expression (a string in !if, a fault in a value)."""
    text: str


def tokenize(text):
    """[(kind, value)] of an expression, or ExpressionError."""
    tokens = []
    position = 0
    text = text.rstrip()
    while position < len(text):
        match = TOKEN_RE.match(text, position)
        if not match or match.end() == position:
            raise ExpressionError(f"cannot read '{text[position:].strip()}'")
        position = match.end()
        if match.group("number"):
            tokens.append(("value", parse_number(match.group("number"))))
        elif match.group("string"):
            tokens.append(("value", match.group("string")[1:-1]))
        elif match.group("op"):
            tokens.append(("op", match.group("op")))
        else:
            word = match.group("word")
            if word in TRUE_WORDS or word in FALSE_WORDS:
                tokens.append(("value", word in TRUE_WORDS))
            elif word in WORD_OPERATORS:
                tokens.append(("op", WORD_OPERATORS[word]))
            else:
                tokens.append(("value", Word(word)))
    return tokens


def evaluate(text, width_max=TYPE_MAX["UINT64"], words=False):
    """The value of an expression: int, bool or (only with words: in !if)
    str. ~ inverts within width_max. ExpressionError says why not."""
    tokens = tokenize(text)
    if not tokens:
        raise ExpressionError("no value")
    position = 0

    def peek():
        return tokens[position] if position < len(tokens) else (None, None)

    def operand(value, operator):
        if isinstance(value, str):
            raise ExpressionError(f"'{operator}' on the string \"{value}\"")
        return int(value)

    def primary():
        nonlocal position
        kind, token = peek()
        if kind is None:
            raise ExpressionError("ends where a value is expected")
        position += 1
        if kind == "value":
            if isinstance(token, Word):
                if not words:
                    raise ExpressionError(f"'{token.text}' is not a number")
                return token.text
            return token
        if token == "(":
            value = binary(0)
            if peek() != ("op", ")"):
                raise ExpressionError("a '(' without its ')'")
            position += 1
            return value
        if token in ("!", "~"):
            value = primary()
            if token == "!":
                if isinstance(value, str):
                    raise ExpressionError(f"'!' on the string \"{value}\"")
                return not value
            return operand(value, "~") ^ width_max
        raise ExpressionError(f"'{token}' where a value is expected")

    def binary(level):
        nonlocal position
        if level == len(BINARY_LEVELS):
            return primary()
        left = binary(level + 1)
        while peek()[0] == "op" and peek()[1] in BINARY_LEVELS[level]:
            operator = peek()[1]
            position += 1
            right = binary(level + 1)
            left = apply(operator, left, right)
        return left

    value = binary(0)
    if position != len(tokens):
        kind, token = peek()
        shown_token = token.text if isinstance(token, Word) else token
        raise ExpressionError(f"'{shown_token}' after a complete value")
    return value


def apply(operator, left, right):
    if operator in ("==", "!="):
        if isinstance(left, str) != isinstance(right, str):
            text, other = (left, right) if isinstance(left, str) else (right, left)
            raise ExpressionError(f"compares the string \"{text}\" with {shown_scalar(other)}")
        return (left == right) == (operator == "==")
    if operator in ("||", "&&"):
        for value in (left, right):
            if isinstance(value, str):
                raise ExpressionError(f"'{operator}' on the string \"{value}\"")
        return bool(left or right) if operator == "||" else bool(left and right)
    for value in (left, right):
        if isinstance(value, str):
            raise ExpressionError(f"'{operator}' on the string \"{value}\"")
    left, right = int(left), int(right)
    if operator in ("/", "%") and right == 0:
        raise ExpressionError("a division by zero")
    if operator in ("<<", ">>") and right > 64:
        raise ExpressionError(f"a shift by {right}")
    return {"|": left | right, "^": left ^ right, "&": left & right, "<": left < right, ">": left > right,
            "<=": left <= right, ">=": left >= right, "<<": left << right, ">>": left >> right,
            "+": left + right, "-": left - right, "*": left * right,
            "/": left // right if right else 0, "%": left % right if right else 0}[operator]


def shown_scalar(value):
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    return f"0x{value:X}" if isinstance(value, int) else f"\"{value}\""


def did_you_mean(word, choices, form="{}", cutoff=0.6):
    """": did you mean X?" for a misspelt name, or ""."""
    match = difflib.get_close_matches(word, list(choices), n=1, cutoff=cutoff)
    if not match:
        match = [c for c in choices if c.lower() == word.lower()]
    return f": did you mean {form.format(match[0])}?" if match else ""


def bare_words(text):
    """The bare words of an expression's text (for a "did you mean")."""
    try:
        return [token.text for kind, token in tokenize(text) if isinstance(token, Word)]
    except ExpressionError:
        return []


def scalar(setting, text, width_max, macros=()):
    """(number or bool, None) of a value that may be an expression, or
    (None, reason)."""
    number = parse_number(text)
    if number is not None:
        return number, None
    tokens = None
    try:
        tokens = tokenize(text)
        return evaluate(text, width_max), None
    except ExpressionError as error:
        reason = str(error)
    hint = ""
    for word in bare_words(text):
        hint = did_you_mean(word, [f"$({name})" for name in macros] + list(TYPE_MAX) + ["BOOLEAN", "VOID*"])
        if hint:
            break
    # Not an expression at all (a malformed number, a word, a negative
    # number): the value is malformed, as a literal.
    if tokens is None or not any(kind == "op" for kind, _ in tokens[1 if tokens[0] == ("op", "-") else 0:]):
        return None, f"malformed value '{text}'{hint}"
    return None, f"malformed expression '{text}': {reason}{hint}"


# Forms of a value (or of an array element) that a platform description may
# write and a board file does not take: none gives this image's settings a
# meaning, since its only array is the device table, a list of bytes.
UNSUPPORTED_FORMS = (("L\"", "a UCS-2 string"), ("\"", "an ASCII string"), ("L'", "a UCS-2 string"),
                     ("'", "an ASCII string"), ("GUID(", "a GUID"), ("DEVICE_PATH(", "a device path"),
                     ("LABEL(", "a label"), ("OFFSET_OF(", "a label offset"), ("CODE(", "C code"))
TYPED_ELEMENT_RE = re.compile(r"^(UINT8|UINT16|UINT32|UINT64)\s*\((.*)\)$", re.DOTALL)
ARRAY_FORM = "a byte array {0x.., ...}"


def unsupported_form(text):
    for prefix, what in UNSUPPORTED_FORMS:
        if text.replace(" ", "").upper().startswith(prefix.upper()):
            return what
    return None


def split_top(text, separator, strip=True):
    """text split at separator outside parentheses, braces and quotes."""
    parts, depth, quote, start = [], 0, None, 0
    for index, char in enumerate(text):
        if quote:
            quote = None if char == quote else quote
        elif char in "\"'":
            quote = char
        elif char in "({":
            depth += 1
        elif char in ")}":
            depth -= 1
        elif char == separator and depth == 0:
            parts.append(text[start:index])
            start = index + 1
    parts.append(text[start:])
    return [part.strip() for part in parts] if strip else parts


def parse_value(setting, text, macros=()):
    """The value of a line, or why it is refused (str)."""
    name = setting.name
    if setting.type == "VOID*":
        return parse_array(setting, text, macros)
    form = unsupported_form(text)
    if form:
        return f"{name}: {form} ({text}) is not a {setting.type} value"
    if setting.type == "BOOLEAN":
        if text in TRUE_WORDS:
            return True
        if text in FALSE_WORDS:
            return False
        value, reason = scalar(setting, text, 1, macros)
        if reason:
            return f"{name}: {reason}" + (" (BOOLEAN: TRUE or FALSE)" if reason.startswith("malformed value") else "")
        if value in (0, 1):
            return bool(value)
        shown_text = text if parse_number(text) is not None else f"{text} = {shown_scalar(value)}"
        return f"{name}: {shown_text} is outside BOOLEAN (TRUE, FALSE, 1 or 0)"
    value, reason = scalar(setting, text, TYPE_MAX[setting.type], macros)
    if reason:
        if reason.startswith("malformed value"):
            return f"{name}: {reason} ({setting.type}: decimal or 0x hex)"
        return f"{name}: {reason}"
    value = int(value)
    if parse_number(text) is None:
        if value < 0:
            return f"{name}: {text} = -0x{-value:X} is below zero ({setting.type} is unsigned)"
        if value > TYPE_MAX[setting.type]:
            return f"{name}: {text} = 0x{value:X} is outside {setting.type}"
    elif value > TYPE_MAX[setting.type]:
        return f"{name}: {text} is outside {setting.type}"
    return value


def parse_array(setting, text, macros=()):
    name = setting.name
    form = unsupported_form(text.lstrip("{").lstrip())
    if form and not text.startswith("{"):
        return (f"{name}: {form} ({text}) is not supported in a board file "
                f"(the device table is {ARRAY_FORM})")
    if not (text.startswith("{") and text.endswith("}")):
        return f"{name}: malformed value '{text}' ({ARRAY_FORM})"
    items = split_top(text[1:-1], ",")
    if items == [""]:
        return f"{name}: malformed value '{text}' (an empty byte array)"
    data = bytearray()
    for item in items:
        form = unsupported_form(item)
        if form:
            return (f"{name}: {form} element ({item}) is not supported in a board file "
                    "(array elements: bytes and UINT8(..), UINT16(..), UINT32(..), UINT64(..))")
        typed = TYPED_ELEMENT_RE.match(item)
        call = re.match(r"^([A-Za-z_][A-Za-z0-9_]*)\s*\(", item)
        if call and not typed:
            return (f"{name}: the element {call.group(1)}(..) is not supported in a board file "
                    f"(array elements: bytes and UINT8(..), UINT16(..), UINT32(..), UINT64(..))"
                    f"{did_you_mean(call.group(1), TYPE_MAX)}")
        width, inner = (typed.group(1), typed.group(2).strip()) if typed else ("UINT8", item)
        value, reason = scalar(setting, inner, TYPE_MAX[width], macros)
        if reason:
            if reason.startswith("malformed value") and not typed:
                return f"{name}: malformed byte '{item}' in the array"
            return f"{name}: element {item} of the array: {reason}"
        value = int(value)
        if not 0 <= value <= TYPE_MAX[width]:
            if not typed:
                return f"{name}: byte {item} of the array is outside UINT8"
            return f"{name}: {item} of the array is outside {width}"
        data += value.to_bytes(int(width[4:]) // 8, "little")
    return bytes(data)


# ---------------------------------------------------------------------------
# Reading a board file as a platform description reads it, for one X64
# DXE driver of the DEFAULT SKU.
# ---------------------------------------------------------------------------

IMAGE_ARCH = "X64"
IMAGE_MODULE_TYPE = "DXE_DRIVER"
ARCHITECTURES = ("IA32", "X64", "EBC", "ARM", "AARCH64", "RISCV64", "LOONGARCH64", "IPF")
MODULE_TYPES = ("BASE", "SEC", "PEI_CORE", "PEIM", "DXE_CORE", "DXE_DRIVER", "DXE_RUNTIME_DRIVER",
                "DXE_SAL_DRIVER", "DXE_SMM_DRIVER", "SMM_CORE", "MM_STANDALONE", "MM_CORE_STANDALONE",
                "UEFI_DRIVER", "UEFI_APPLICATION", "USER_DEFINED", "HOST_APPLICATION")
SECTIONS = (FIXED, PATCHABLE, DEFINES)
# Sections of a platform description that a board file does not take.
OTHER_DSC_SECTIONS = ("SkuIds", "DefaultStores", "LibraryClasses", "Components", "BuildOptions",
                      "PcdsFeatureFlag", "PcdsDynamic", "PcdsDynamicDefault", "PcdsDynamicHii", "PcdsDynamicVpd",
                      "PcdsDynamicEx", "PcdsDynamicExDefault", "PcdsDynamicExHii", "PcdsDynamicExVpd",
                      "UserExtensions")
DIRECTIVES = ("!if", "!ifdef", "!ifndef", "!elseif", "!else", "!endif", "!include", "!error")
# Defines a platform build makes itself; a board file is read without one.
BUILD_DEFINES = ("TARGET", "TOOL_CHAIN_TAG", "ARCH", "FAMILY", "WORKSPACE", "EDK_TOOLS_PATH", "PACKAGES_PATH")
DEFINE_RE = re.compile(r"^DEFINE\s+([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(.*)$")
MACRO_RE = re.compile(r"\$\(([^)]*)\)")
DATUM_TYPES = ("BOOLEAN", "UINT8", "UINT16", "UINT32", "UINT64", "VOID*")
# Precedence of a section's scope for this image: an architecture's own
# section over a common one.
COMMON_SCOPE, ARCH_SCOPE = 0, 1


@dataclass
class Condition:
    """One !if ... !endif of a file."""
    where: str
    outer: bool  # the lines around it are read
    taken: bool = False  # a branch so far was true
    active: bool = False  # the current branch is read
    in_else: bool = False


@dataclass
class Section:
    kind: str  # FIXED, PATCHABLE, DEFINES or None (refused at its header)
    scope: int = COMMON_SCOPE  # None: skipped for this image
    header: str = ""


class BoardReader:
    """The settings, the dependency expression, the faults and the sections
    skipped for this image, of one board file and the files it includes."""

    def __init__(self, path):
        self.top = str(path)
        self.values = {}  # name -> {scope: Value}
        self.depex = None
        self.faults = []
        self.skipped = []  # (FILE:LINE, section header, reason)
        self.macros = {}
        self.section = None
        self.order = {}  # FILE:LINE -> position in reading order
        self.reading = []  # files being read, for a file that includes itself

    def fault(self, where, reason):
        self.faults.append(f"{where}: {reason}")

    def read(self):
        self.read_file(Path(self.top), None)
        return self

    def read_file(self, path, included_at):
        try:
            text = path.read_text(encoding="utf-8-sig")
        except (OSError, UnicodeDecodeError) as error:
            if included_at is None:
                self.fault(f"{path}:0", f"cannot read the board file ({error})")
            else:
                self.fault(included_at, f"cannot read the included file {path} ({error})")
            return
        lines = text.splitlines()
        conditions = []
        self.reading.append(path.resolve())
        index = 0
        while index < len(lines):
            where = f"{path}:{index + 1}"
            self.order.setdefault(where, len(self.order))
            line = strip_comment(lines[index])
            index += 1
            # A byte array may go on over the following lines, up to its "}".
            if "{" in line and "}" not in line and not line.startswith("!"):
                while index < len(lines) and "}" not in line:
                    line += " " + strip_comment(lines[index])
                    index += 1
            if not line:
                continue
            if line.startswith("!"):
                self.directive(line, where, path, conditions)
                continue
            if conditions and not conditions[-1].active:
                continue
            self.statement(line, where)
        for condition in conditions:
            self.fault(condition.where, "!if without its !endif in this file")
        self.reading.pop()

    # -- directives -------------------------------------------------------

    def directive(self, line, where, path, conditions):
        word, _, rest = line.partition(" ")
        word, rest = word.strip(), rest.strip()
        if "(" in word:  # "!if(...)"
            word, rest = word[:word.index("(")], line[word.index("("):]
        lowered = word.lower()
        reading = not conditions or conditions[-1].active
        if lowered not in DIRECTIVES:
            self.fault(where, f"the directive {word} is not supported in a board file{did_you_mean(word, DIRECTIVES)}")
            return
        if lowered in ("!if", "!ifdef", "!ifndef"):
            condition = Condition(where, reading)
            if reading:
                condition.active = condition.taken = bool(self.condition(lowered, rest, where))
            conditions.append(condition)
            return
        if lowered in ("!include", "!error"):
            if not reading:
                return
            if lowered == "!include":
                self.include(rest, where, path)
            else:
                self.fault(where, f"!error {self.expand(rest, where) or ''}".rstrip())
            return
        if not conditions:
            self.fault(where, f"{word} without an !if before it in this file")
            return
        condition = conditions[-1]
        if lowered == "!endif":
            conditions.pop()
        elif condition.in_else:
            self.fault(where, f"{word} after the !else of the !if at {condition.where}")
            condition.active = False
        elif lowered == "!else":
            condition.in_else = True
            condition.active = condition.outer and not condition.taken
            condition.taken = True
        else:  # !elseif
            condition.active = False
            if condition.outer and not condition.taken:
                condition.active = condition.taken = bool(self.condition("!if", rest, where))

    def condition(self, directive, text, where):
        """The truth of an !if, !ifdef or !ifndef (False after a fault)."""
        if directive in ("!ifdef", "!ifndef"):
            match = re.fullmatch(r"\$\(([A-Za-z_][A-Za-z0-9_]*)\)|([A-Za-z_][A-Za-z0-9_]*)", text)
            if not match:
                self.fault(where, f"malformed {directive} '{text}' ({directive} NAME)")
                return False
            return ((match.group(1) or match.group(2)) in self.macros) == (directive == "!ifdef")
        expanded = self.expand(text, where, quoted=True)
        if expanded is None:
            return False
        for word in bare_words(expanded):
            if word in self.macros:
                self.fault(where, f"!if {text}: {word} is a define: write $({word})")
                return False
        try:
            value = evaluate(expanded, words=True)
        except ExpressionError as error:
            self.fault(where, f"malformed !if expression '{text}': {error}")
            return False
        if isinstance(value, str):
            self.fault(where, f"!if {text}: the string \"{value}\" is neither true nor false")
            return False
        return bool(value)

    def include(self, text, where, path):
        name = self.expand(text, where)
        if name is None:
            return
        name = name.strip().strip('"')
        if not name:
            self.fault(where, "!include names no file")
            return
        included = Path(name) if Path(name).is_absolute() else path.parent / name
        if included.resolve() in self.reading:
            self.fault(where, f"!include {name} includes a file that is being read (a loop)")
            return
        self.read_file(included, where)

    # -- defines ----------------------------------------------------------

    def expand(self, text, where, quoted=False):
        """text with every $(NAME) replaced by its define, or None after a
        fault. quoted: a define that is no expression's value (a bare word,
        a path) becomes a quoted string, as an !if compares it."""
        faults = []

        def value(match):
            name = match.group(1)
            if name not in self.macros:
                if name in BUILD_DEFINES:
                    faults.append(f"unknown define $({name}): a platform build sets it, a board file has "
                                  f"none (DEFINE {name} = ... in the board file)")
                else:
                    faults.append(f"unknown define $({name}) (no DEFINE {name} before this line)"
                                  f"{did_you_mean(name, self.macros, '$({})')}")
                return ""
            defined = self.macros[name]
            if not quoted:
                return defined
            try:
                if not bare_words(defined) and tokenize(defined):
                    return f"({defined})"
            except ExpressionError:
                pass
            stripped = defined.strip()
            return stripped if stripped.startswith('"') and stripped.endswith('"') else f"\"{stripped}\""

        expanded = MACRO_RE.sub(value, text)
        for reason in faults:
            self.fault(where, reason)
        return None if faults else expanded

    # -- statements -------------------------------------------------------

    def statement(self, line, where):
        match = DEFINE_RE.match(line)
        if match or line.split()[0] == "DEFINE":
            if not match:
                self.fault(where, f"malformed DEFINE '{line}' (DEFINE NAME = value)")
                return
            if self.section is not None and self.section.scope is None:
                return  # a define of a section this image skips
            value = self.expand(match.group(2).strip(), where)
            if value is not None:
                self.macros[match.group(1)] = value
            return
        line = self.expand(line, where)
        if line is None:
            return
        if line.startswith("["):
            self.section = self.section_header(line, where)
            return
        if self.section is None:
            self.fault(where, f"'{line}' outside any section")
            return
        if self.section.kind is None or self.section.scope is None:
            return  # refused at its header, or skipped for this image
        if self.section.kind == DEFINES:
            self.define_statement(line, where)
        else:
            self.setting_line(line, where)

    def section_header(self, line, where):
        if not line.endswith("]"):
            self.fault(where, f"malformed section header '{line}'")
            return Section(None)
        kinds, scopes, skips = [], [], []
        for entry in split_top(line[1:-1], ","):
            parts = [part.strip() for part in entry.split(".")]
            tag = parts[0]
            kind = next((s for s in SECTIONS if s.lower() == tag.lower()), None)
            if kind is None:
                hint = "" if tag in OTHER_DSC_SECTIONS else did_you_mean(tag, SECTIONS, "[{}]")
                self.fault(where, f"unknown section [{tag}] (this image reads [{FIXED}], [{PATCHABLE}] and "
                                  f"[{DEFINES}]){hint}")
                return Section(None)
            kinds.append(kind)
            qualifiers = parts[1:]
            if kind == DEFINES and qualifiers:
                self.fault(where, f"[{entry}]: [{DEFINES}] takes no architecture or SKU")
                return Section(None)
            if len(qualifiers) > 2:
                self.fault(where, f"[{entry}]: a PCD section takes an architecture and a SKU at most "
                                  "([PcdsFixedAtBuild.X64.DEFAULT])")
                return Section(None)
            scope, skip = self.scope(entry, qualifiers, where)
            if scope is False:
                return Section(None)
            scopes.append(scope)
            if skip:
                skips.append(skip)
        if len(set(kinds)) > 1:
            self.fault(where, f"{line} lists sections of different kinds ([{kinds[0]}] and "
                              f"[{next(k for k in kinds if k != kinds[0])}])")
            return Section(None)
        applying = [scope for scope in scopes if scope is not None]
        if not applying:
            self.skipped.append((where, line, "; ".join(dict.fromkeys(skips))))
            return Section(kinds[0], None, line)
        return Section(kinds[0], max(applying), line)

    def scope(self, entry, qualifiers, where):
        """(scope, None) of a section entry that applies to this image,
        (None, why) of one skipped, (False, None) after a fault."""
        if not qualifiers:
            return COMMON_SCOPE, None
        arch = qualifiers[0]
        if arch.upper() == "COMMON":
            scope = COMMON_SCOPE
        elif arch.upper() == IMAGE_ARCH:
            scope = ARCH_SCOPE
        elif arch.upper() in ARCHITECTURES:
            return None, f"another architecture (this image is {IMAGE_ARCH})"
        else:
            self.fault(where, f"[{entry}]: unknown architecture {arch}"
                              f"{did_you_mean(arch.upper(), ARCHITECTURES + ('common',))}")
            return False, None
        if len(qualifiers) == 2:
            sku = qualifiers[1]
            if sku.upper() in ("DEFAULT", IMAGE_MODULE_TYPE):
                return scope, None
            if sku.upper() in MODULE_TYPES:
                return None, f"another module type (this image is a {IMAGE_MODULE_TYPE})"
            hint = did_you_mean(sku.upper(), ("DEFAULT",) + MODULE_TYPES)
            if hint:
                # Too close to be another SKU's name: a misspelling would
                # silently drop the section.
                self.fault(where, f"[{entry}]: unknown SKU or module type {sku}{hint}")
                return False, None
            return None, f"another SKU (this image is the DEFAULT SKU)"
        return scope, None

    def define_statement(self, line, where):
        name, equals, text = line.partition("=")
        name, text = name.strip(), text.strip()
        if not equals or not name:
            self.fault(where, f"malformed define '{line}' (NAME = VALUE)")
        elif name != "DEPEX":
            self.fault(where, f"unknown define {name} (this image takes DEPEX){did_you_mean(name, ['DEPEX'])}")
        elif text not in DEPEX_CHOICES:
            self.fault(where, f"DEPEX {text} is neither TRUE nor gDebugOutputProtocolGuid"
                              f"{did_you_mean(text, DEPEX_CHOICES)}")
        elif self.depex is not None:
            self.fault(where, f"duplicate: DEPEX already set at {self.depex.where}")
        else:
            self.depex = Value(text, where, DEFINES, self.top)

    def setting_line(self, line, where):
        fields = split_top(line, "|")
        token = fields[0]
        if len(fields) < 2 or not token:
            self.fault(where, f"malformed line '{line}' (PcdName|Value)")
            return
        space, _, name = token.rpartition(".")
        setting = BY_NAME.get(name)
        if setting is None:
            self.fault(where, f"unknown setting {name} (this image does not read it)"
                              f"{did_you_mean(name, BY_NAME, cutoff=0.8)}")
            return
        if space and space != setting.space:
            # In a platform build this line would set another PCD (or one
            # no DEC declares), never this image's setting.
            why = (f"{space} does not declare {name} ({setting.package} does)" if space in TOKEN_SPACES.values()
                   else f"the token space {space} is not declared ({setting.package} declares {name})")
            self.fault(where, f"{token}: {why}: did you mean {setting.space}.{name}?")
            return
        section = self.section.kind
        if section not in setting.sections():
            self.fault(where, f"{name} belongs in [{setting.section}], not [{section}]")
            return
        # PcdName|Value[|Type[|MaxSize]]: the fields from the first datum type
        # on are the type; a value may itself hold "|" (an OR expression).
        first_type = next((i for i in range(2, len(fields)) if fields[i] in DATUM_TYPES), len(fields))
        text, extra = "|".join(split_top(line, "|", strip=False)[1:first_type]).strip(), fields[first_type:]
        if extra:
            reason = check_datum_fields(setting, extra)
            if reason:
                self.fault(where, reason)
                return
        value = parse_value(setting, text, self.macros)
        if isinstance(value, str):
            self.fault(where, value)
            return
        if setting.type == "VOID*" and len(extra) == 2 and len(value) > parse_number(extra[1]):
            self.fault(where, f"{name}: {len(value)} bytes exceed the maximum size {extra[1]}")
            return
        scope = self.section.scope
        scopes = self.values.setdefault(name, {})
        other = next((v for v in scopes.values() if v.section != section), None)
        if other is not None:
            self.fault(where, f"duplicate: {name} already set at {other.where} in [{other.section}] "
                              "(a setting takes one section)")
        elif scope in scopes:
            self.fault(where, f"duplicate: {name} already set at {scopes[scope].where}")
        else:
            scopes[scope] = Value(value, where, section, self.top)

    def settings(self):
        """name -> Value: in each, the value of the most specific scope."""
        return {name: scopes[max(scopes)] for name, scopes in self.values.items()}


def read_board(path, base_names=None):
    """The settings and defines of one board file, and its faults.

    Returns (values, depex, faults): values maps setting name to Value."""
    reader = BoardReader(path).read()
    return reader.settings(), reader.depex, reader.faults


def check_datum_fields(setting, extra):
    """A DSC may repeat the datum type (and for VOID* the maximum size)."""
    if extra[0] != setting.type:
        return f"{setting.name} is {setting.type}, not {extra[0]}"
    if setting.type == "VOID*":
        if len(extra) > 2 or (len(extra) == 2 and parse_number(extra[1]) is None):
            return f"malformed line: {setting.name}|Value|VOID*|MaxSize"
    elif len(extra) > 1:
        return f"malformed line: {setting.name}|Value|{setting.type}"
    return None


def check_device_table(value):
    """Faults of a PCI UART device table (reasons only)."""
    table = value.value
    if len(table) % DEVICE_ENTRY_SIZE:
        return [f"PcdSerialPciDeviceInfo: {len(table)} bytes is not a whole number of 4-byte entries"]
    faults = []
    entries = [table[i:i + DEVICE_ENTRY_SIZE] for i in range(0, len(table), DEVICE_ENTRY_SIZE)]
    end = next((i for i, entry in enumerate(entries) if entry[0] == DEVICE_END), None)
    if end is None:
        return ["PcdSerialPciDeviceInfo: no terminator (an entry whose Device is 0xFF)"]
    after = len(entries) - 1 - end
    if after:
        faults.append(f"PcdSerialPciDeviceInfo: {after} {'entry' if after == 1 else 'entries'} after the "
                      f"terminator (entry {end}) {'is' if after == 1 else 'are'} never read")
    for index, entry in enumerate(entries[:end]):
        device, function = entry[0], entry[1]
        pmcsr = entry[2] | entry[3] << 8
        if device & ~0x1F:
            faults.append(f"PcdSerialPciDeviceInfo: entry {index}: Device 0x{device:02X} has bits "
                          "above 4 (devices are 0-31; only 0xFF ends the table)")
        if function & ~0x07:
            faults.append(f"PcdSerialPciDeviceInfo: entry {index}: Function 0x{function:02X} has bits "
                          "above 2 (functions are 0-7)")
        if pmcsr >= PCI_CONFIG_SPACE_SIZE - 1 or pmcsr & 1:
            faults.append(f"PcdSerialPciDeviceInfo: entry {index}: PMCSR offset 0x{pmcsr:04X} is not a "
                          "16-bit register of the 4 KB configuration space")
    return faults


def check_combinations(values, board):
    """Faults of settings that are each valid but make no working image
    together (reasons and the FILE:LINE of the line to change)."""
    faults = []

    def get(name):
        return values[name].value

    if get("PcdSerialRegisterStride") == 0:
        faults.append(f"{blame(values, board, 'PcdSerialRegisterStride')}: PcdSerialRegisterStride 0 puts every "
                      "UART register at the same address")
    fifo = get("PcdSerialFifoControl")
    if fifo & B_UART_FCR_FIFOE and fifo & B_UART_FCR_FIFO64 and get("PcdSerialExtendedTxFifoSize") == 0:
        faults.append(f"{blame(values, board, 'PcdSerialExtendedTxFifoSize', 'PcdSerialFifoControl')}: "
                      "PcdSerialExtendedTxFifoSize 0 with FIFO64 on (PcdSerialFifoControl bits 0 and 5) "
                      "makes a write FIFO of zero bytes: no byte would ever go out")
    if get("PcdSerialPollBudget") == 0:
        faults.append(f"{blame(values, board, 'PcdSerialPollBudget')}: PcdSerialPollBudget 0 gives up every UART "
                      "wait before its first status read")
    table = get("PcdSerialPciDeviceInfo")
    pci_walk = len(table) >= DEVICE_ENTRY_SIZE and table[0] != DEVICE_END
    base = get("PcdSerialRegisterBase")
    if not get("PcdSerialUseMmio"):
        last = base + UART_LAST_REGISTER * get("PcdSerialRegisterStride")
        if last > MAX_IO_PORT:
            where = blame(values, board, "PcdSerialRegisterBase", "PcdSerialRegisterStride", "PcdSerialUseMmio")
            faults.append(f"{where}: "
                          f"port I/O UART registers up to 0x{last:X} lie beyond the last I/O port 0xFFFF")
    elif pci_walk and base > 0xFFFFFFFF:
        faults.append(f"{blame(values, board, 'PcdSerialRegisterBase', 'PcdSerialPciDeviceInfo')}: "
                      f"PcdSerialRegisterBase 0x{base:X} is above 4 GB, but only its low 32 bits go into "
                      "the PCI UART's BAR")
    if pci_walk:
        size = get("PcdPciExpressBaseSize")
        if size == 0:
            faults.append(f"{blame(values, board, 'PcdPciExpressBaseSize', 'PcdSerialPciDeviceInfo')}: "
                          "PcdPciExpressBaseSize 0 leaves no configuration space for the PCI UART walk")
    if get("PcdPciExpressBaseAddress") + get("PcdPciExpressBaseSize") > TYPE_MAX["UINT64"] + 1:
        faults.append(f"{blame(values, board, 'PcdPciExpressBaseSize', 'PcdPciExpressBaseAddress')}: "
                      "the PCI Express window runs past the end of the address space")
    return faults


def blame(values, board, *names):
    """The line a combination fault names: the first of names that the
    board file sets (the line the board wrote), else the first one's."""
    chosen = [values[name] for name in names]
    for value in chosen:
        if from_board(value, board):
            return value.where
    return chosen[0].where


def from_board(value, board):
    """Whether the board file (or a file it includes) set a value."""
    return board is not None and value is not None and value.origin == str(board)


def patchable(setting, value):
    """Whether the image keeps a setting in its writable data, where the
    platform build may patch it: a PatchableInModule setting, unless the
    board file fixes it at build."""
    return (value.section or setting.section) == PATCHABLE


def literal(setting, value):
    if setting.type == "BOOLEAN":
        return f"(({setting.type}){1 if value else 0})"
    if setting.type == "UINT8":
        return f"((UINT8)0x{value:02X})"
    if setting.type == "UINT32":
        return f"((UINT32)0x{value:08X}U)" if value >= 0x10000000 else f"((UINT32){value}U)"
    return f"((UINT64)0x{value:X}ULL)"


def selected_values(base, mutated_bases):
    """For the mutation build only: {setting name: [(mutant number, value)]}
    of the fixed scalar settings that each mutated copy of the shipped file
    sets otherwise. mutated_bases: [(number, path of the mutated copy)]."""
    base_values, _, _ = read_board(base)
    selected = {}
    for number, path in mutated_bases:
        values, _, faults = read_board(path)
        if faults:
            continue
        for setting in SETTINGS:
            name = setting.name
            if name in values and name in base_values and values[name].value != base_values[name].value:
                selected.setdefault(name, []).append((number, values[name].value))
    return selected


def header(values, sources, selected=None, base=None):
    out = ["/** @file",
           "  Build settings of this image, generated from its board files:",
           *[f"    {source}" for source in sources],
           "  Do not edit: change the board file and configure again.",
           "**/",
           "#ifndef AUTOGEN_PCD_H_",
           "#define AUTOGEN_PCD_H_",
           "",
           "#include <Uefi/UefiBaseType.h>"]
    group = None
    for setting in SETTINGS:
        value = values[setting.name].value
        if setting.group != group:
            group = setting.group
            out += ["", "//", f"// {group}.", "//"]
        name = setting.name
        if patchable(setting, values[name]):
            digits = 8 if setting.type == "UINT32" else 16
            suffix = "U" if setting.type == "UINT32" else "ULL"
            # Kept in the module's writable data and read at run time, so that
            # the platform build can patch it in the image.
            out += [f"#define _PCD_VALUE_{name}  0x{value:0{digits}X}{suffix}",
                    f"extern \"C\" volatile {setting.type} _gPcd_BinaryPatch_{name};",
                    f"#define _PCD_GET_{name}  _gPcd_BinaryPatch_{name}"]
        elif setting.section == PATCHABLE:
            # Fixed at build by the board file: a constant in the code, as the
            # platform build makes a FixedAtBuild setting; nothing to patch.
            # _PCD_VALUE_ still gives the value to whatever names it, and
            # _PCD_FIXED_AT_BUILD_ tells that the image keeps no variable.
            out += [f"#define _PCD_VALUE_{name}  0x{value:08X}U",
                    f"#define _PCD_FIXED_AT_BUILD_{name}  1",
                    f"#define _PCD_GET_{name}  {literal(setting, value)}"]
        elif setting.type == "VOID*":
            data = ", ".join(f"0x{byte:02X}" for byte in value)
            out += [f"inline constexpr UINT8 _gPcd_FixedAtBuild_{name}[] = {{ {data} }};",
                    f"#define _PCD_GET_{name}  _gPcd_FixedAtBuild_{name}"]
        elif selected and name in selected and values[name].where.startswith(f"{base}:"):
            # The mutation build: each mutant of the shipped value selected
            # at run time, as long as this image takes the shipped value.
            chain = "".join(f"TOLVEX_MUTANT_ON ({number}) ? {literal(setting, other)} : "
                            for number, other in selected[name])
            out.append(f"#define _PCD_GET_{name}  ({chain}{literal(setting, value)})")
        else:
            out.append(f"#define _PCD_GET_{name}  {literal(setting, value)}")
    out += ["", "#endif", ""]
    return "\n".join(out)


def json_value(value):
    return list(value) if isinstance(value, bytes) else value


def shown(setting, value):
    """A value as a board file writes it."""
    if setting.type == "BOOLEAN":
        return "TRUE" if value else "FALSE"
    if setting.type == "VOID*":
        return "{" + ", ".join(f"0x{byte:02X}" for byte in value) + "}"
    return f"0x{value:X}"


def resolved_view(values, shipped, depex, shipped_depex, base, board, skipped=()):
    """The resolved settings of one image, for the demo and the scenarios.
    skipped: (FILE:LINE, section header, reason) of each section that does
    not apply to this image."""
    return {
        "shipped_file": str(base),
        "board_file": str(board) if board is not None else None,
        "depex": {"value": depex.value if depex else "TRUE", "where": depex.where if depex else None,
                  "shipped": shipped_depex.value if shipped_depex else "TRUE",
                  "from_board": from_board(depex, board)},
        "settings": {
            s.name: {"type": s.type, "section": values[s.name].section or s.section,
                     "patchable": patchable(s, values[s.name]), "token_space": s.space,
                     "value": json_value(values[s.name].value),
                     "where": values[s.name].where, "shipped": json_value(shipped[s.name].value),
                     "from_board": from_board(values[s.name], board)}
            for s in SETTINGS},
        "skipped_sections": [{"where": where, "section": section, "reason": reason}
                             for where, section, reason in skipped],
    }


def summary_lines(view):
    """What the board changes, one line per setting, for the configure
    output, then each section skipped for this image."""
    skipped = [f"{entry['where']}: {entry['section']} skipped: {entry['reason']}"
               for entry in view.get("skipped_sections", ())]
    if view["board_file"] is None:
        return ["shipped settings"] + skipped
    lines = []
    for name, entry in view["settings"].items():
        if not entry["from_board"]:
            continue
        setting = BY_NAME[name]
        value, old = entry["value"], entry["shipped"]
        same = " (the shipped value)" if value == old else ""
        fixed = (f", fixed at build in [{entry['section']}] (not patchable)"
                 if entry["section"] != setting.section else "")
        lines.append(f"{name} = {shown(setting, bytes(value) if isinstance(value, list) else value)}{same}, "
                     f"shipped {shown(setting, bytes(old) if isinstance(old, list) else old)}, "
                     f"at {entry['where']}{fixed}")
    depex = view["depex"]
    if depex["from_board"]:
        same = " (the shipped value)" if depex["value"] == depex["shipped"] else ""
        lines.append(f"DEPEX = {depex['value']}{same}, shipped {depex['shipped']}, at {depex['where']}")
    return (lines or ["shipped settings (the board file changes none)"]) + skipped


def generate(base, board, selected=None):
    """(faults, header text or None, dependency expression name)."""
    faults, text, depex, _ = generate_view(base, board, selected)
    return faults, text, depex


def generate_view(base, board, selected=None):
    """(faults, header text or None, dependency expression name, resolved view or None)."""
    shipped_reader = BoardReader(base).read()
    values, depex, faults = shipped_reader.settings(), shipped_reader.depex, list(shipped_reader.faults)
    shipped, shipped_depex = dict(values), depex
    skipped, order = list(shipped_reader.skipped), dict(shipped_reader.order)
    for setting in SETTINGS:
        if setting.name not in values and not faults:
            faults.append(f"{base}:0: the shipped settings do not set {setting.name}")
    if board is not None:
        reader = BoardReader(board).read()
        faults += reader.faults
        values.update(reader.settings())
        depex = reader.depex or depex
        skipped += reader.skipped
        order.update((where, len(order) + position) for where, position in reader.order.items())
    if "PcdSerialPciDeviceInfo" in values:
        where = values["PcdSerialPciDeviceInfo"].where
        faults += [f"{where}: {reason}" for reason in check_device_table(values["PcdSerialPciDeviceInfo"])]
    # Combinations are judged on a file whose every value is sound.
    if not faults:
        faults += check_combinations(values, board)
    sources = [str(base)] + ([str(board)] if board is not None else [])
    faults.sort(key=lambda fault: fault_position(fault, sources, order))
    if faults:
        return faults, None, (depex.value if depex else "TRUE"), None
    return (faults, header(values, sources, selected, base), (depex.value if depex else "TRUE"),
            resolved_view(values, shipped, depex, shipped_depex, base, board, skipped))


def fault_position(fault, sources, order=None):
    """The place of a fault in reading order (an included file's lines
    where it is included); else (file, line), files in the order they are
    read."""
    match = re.match(r"^(.*):(\d+): ", fault)
    if match and order and f"{match.group(1)}:{match.group(2)}" in order:
        return (0, order[f"{match.group(1)}:{match.group(2)}"])
    source = match.group(1) if match else ""
    return (1, sources.index(source) if source in sources else len(sources), int(match.group(2)) if match else 0)


def write_if_changed(path, text):
    path = Path(path)
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_text(text, encoding="utf-8")
    temporary.replace(path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--base", type=Path, required=True, help="the shipped board file (every setting)")
    parser.add_argument("--board", type=Path, help="a board file holding what differs")
    parser.add_argument("--header", type=Path, required=True, help="the AutoGenPcd.h to write")
    parser.add_argument("--depex-out", type=Path, help="where to write the dependency expression's name")
    parser.add_argument("--resolved-out", type=Path, help="where to write the resolved view (JSON)")
    parser.add_argument("--summary", action="store_true", help="print what the board changes")
    parser.add_argument("--base-mutants", type=Path,
                        help="mutation build only: a JSON list of [mutant number, mutated copy of --base]")
    args = parser.parse_args(argv)

    selected = None
    if args.base_mutants is not None:
        selected = selected_values(args.base, [(n, Path(p)) for n, p in json.loads(args.base_mutants.read_text())])
    faults, text, depex, view = generate_view(args.base, args.board, selected)
    if faults:
        for output in (args.header, args.depex_out, args.resolved_out):
            if output is not None and output.exists():
                output.unlink()
        for fault in faults:
            print(fault, file=sys.stderr)
        return 1
    write_if_changed(args.header, text)
    if args.depex_out is not None:
        write_if_changed(args.depex_out, depex + "\n")
    if args.resolved_out is not None:
        write_if_changed(args.resolved_out, json.dumps(view, indent=1) + "\n")
    if args.summary:
        for line in summary_lines(view):
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
