#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/.

The seeds follow the targets' input layout (see the comment at the top of
each target): option bytes, then fields separated by a 0x00 byte. Bytes
0x80 and up stand for the non-ASCII units listed in FuzzInput.h (0x80 is
U+0000, 0x83 U+0430, 0x84 U+044F, 0x85 U+0410, 0x86 U+042F, 0x89 U+2028).
Run it again after changing the lists; file names are content hashes.
"""
import hashlib
import os
import random
import shutil

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

EXPRESSIONS = [
    # literals, runs and the quantifier split
    "a", "abc", "ab*", "ab+c", "a{,5}", "{2}", "a{2,x}", "a{3}", "a{3,}", "a{3}?", "a{0}", "a{0,0}",
    "a*?", "a??", "a+?", "a{2,3}?", "x*", "a*", "\\d+", ",",
    # errors
    "a{3,2}", "a{123456789}", "a**", "a*{2}", "a*{x", "a???", "*", "+a", "(a", "a)", "[a", "[]", "\\",
    "[a\\", "\\x4", "\\xG1", "\\x{10041}", "\\x{", "(?#abc", "(?q)", "(?:a)", "^{2}", "^{x}", "(a*)*",
    "(a?)+", "[z-a]", "(((((((((((((((a)))))))))))))))",
    # groups, alternation, loops
    "(a?)?", "(ab)*", "(ab)*?", "(ab){2,3}", "(ab)+", "(ab)+?", "(ab)?", "(ab)??", "a|ab", "a|b|",
    "(a|ab){2}c", "((a)|b)+", "(a|b)*c", "(a{0,3})*", "(a{0,2}b?)+", "((ab){2}){2,3}x",
    "(((((((((((a){2}){2}){2}){2}){2}){2}){2}){2}){2}){2}){2}",
    "((((a)*?)+?)*?)", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)",
    # back-references
    "(a)\\1", "(ab)\\1*c", "(ab)\\1{2}", "(ab)\\1+?", "()\\1*x", "(a*)\\1{0}", "\\12", "(a)\\1*", "\\1(a)",
    "(a)|\\1", "(?i)(a)\\1",
    # classes
    "[]a]", "[^]a]", "[a-]", "[-a]", "[a-c-e]", "[a-\\d]", "[\\D]", "[\\w\\s\\d]", "[^\\x00a]",
    "[\\x00a]", "[\x83-\x84]", "[\x83-\x86]", "[\x85-\x86]", "[\\x{0}-\\x{41}]",
    # escapes, anchors, modifiers
    "\\x41", "\\x{41}", "\\x{0041}", "\\x{}", "\\x00", "a\\x00b", "\\t\\n\\r\\f\\a\\e", "\\z\\G\\Q\\0",
    "^ab", "^", "$", "^$", "\\A\\Z", "\\b\\w+\\b", "\\B", ".*foo", ".*ab.*cd", "(?i)ab", "a(?i)b",
    "(?i)a(?-i)b", "((?i)a)b", "(?)", "(?#abc)x", "(?x)a b # c\nd", "(?x)a +", "(?s).", "(?-s).",
    "(?m)^a$", "(?g)a*", "(?-g)a*", "(?r)[\x83-\x84]", "(?imsxrg-imsxrg)",
    # the application's expression
    "[_a-zA-Z\\d\\-\\.]+@[_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)+",
]

MODIFIERS = ["", "i", "-g", "m", "s", "-s", "x", "im", "-r", "iS-gx", "iq"]

SUBJECTS = [
    "", "a", "ab", "abababc", "ababab", "ababc", "aaa", "baaac", "abc", "a,b,,c", ",a,", "x",
    "Mail to user@example.com now", "a\nb\r\nc", "AbC aBc", "12-345", "a\x80b", "\x89a\x8ab",
    "\x83\x84\x85\x86", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
]

TEMPLATES = ["$0", "$2/$1", "${1}0", "$12", "${&}", "${}", "\\$1", "$", "${1", "[$4294967297]", "a\\", ""]


def write(target, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def raw(s):
    # Characters below U+0100 as single bytes (the escapes above use \x8N).
    return s.encode("latin-1")


def main():
    if os.path.isdir(ROOT):
        shutil.rmtree(ROOT)
    rnd = random.Random(6)
    for i, expr in enumerate(EXPRESSIONS):
        mods = MODIFIERS[i % len(MODIFIERS)]
        write("compile_fuzzer", bytes([0]) + raw(mods) + b"\0" + raw(expr))
        if i % 5 == 0:
            # with settings: empty line separators, a paired separator, word characters
            write("compile_fuzzer", bytes([0x0D]) + raw(mods) + b"\0" + raw(expr) + b"\0abc\0\0\0ab")
    for i, expr in enumerate(EXPRESSIONS):
        for k in range(2):
            subject = SUBJECTS[(i * 3 + k) % len(SUBJECTS)]
            tmpl = TEMPLATES[(i + k) % len(TEMPLATES)]
            mods = MODIFIERS[(i + k) % len(MODIFIERS)]
            opts = bytes([rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)])
            write("match_fuzzer", opts + raw(mods) + b"\0" + raw(expr) + b"\0" + raw(subject) + b"\0" + raw(tmpl))
    # The differential target reads its bytes as generator choices: any
    # bytes make an expression.
    for n in (8, 16, 32, 64, 128, 256):
        for _ in range(4):
            write("pcre2_diff_fuzzer", bytes(rnd.randrange(256) for _ in range(n)))


if __name__ == "__main__":
    main()
