#!/usr/bin/env python3
"""scripts/long-code on files whose functions have lengths known by construction."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "long-code"


def body(lines: int, head: str, inside: str = "") -> str:
    """A function of exactly `lines` lines: `head`, then `inside`, filled up to the brace."""
    text = head + " {\n" + inside
    return text + "    step();\n" * (lines - 1 - text.count("\n")) + "}\n"


# Each case: the file's text and the lines the listing must hold (and nothing else).
CASES = [
    ("one over the limit, one at it",
     body(81, "int tooLong(int a)") + body(80, "int atTheLimit()"),
     ["tooLong: 81 lines"]),
    ("member defined outside its class, the head over two lines",
     "namespace halocast {\n" + body(90, "void Renderer::draw(const Item& a,\n                    int b) const"),
     ["Renderer::draw: 90 lines"]),
    ("member defined in its class, with a lambda and a local class inside",
     "struct Pass {\n" + body(85, "    void run()", "    auto f = [] { return 1; };\n    struct L { int x; };\n")
     + "};\n",
     ["run: 85 lines"]),
    ("braces in comments and literals do not count",
     body(84, "void quoted()",
          '    // }\n    const char* s = "}}";\n    char c = \'}\';\n    /* { */ auto r = R"x(})x";\n'),
     ["quoted: 84 lines"]),
    ("an initialiser at namespace scope is no function",
     "const int table[] = {\n" + "    1,\n" * 100 + "};\n" + body(82, "bool after()"),
     ["after: 82 lines"]),
    ("a long file",
     "int x;\n" * 701,
     ["701 lines"]),
    ("a file at the limit",
     "int x;\n" * 700,
     []),
]


class LongCode(unittest.TestCase):
    def test_listing(self):
        for name, text, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                path = pathlib.Path(d) / "Code.cpp"
                path.write_text(text)
                done = subprocess.run([sys.executable, str(SCRIPT), d], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = done.stdout.splitlines()
                self.assertEqual(len(lines), len(expected), done.stdout)
                for line, fragment in zip(lines, expected):
                    self.assertIn(fragment, line)
                    self.assertIn("Code.cpp", line)

    def test_line_of_a_function_is_where_its_head_starts(self):
        with tempfile.TemporaryDirectory() as d:
            path = pathlib.Path(d) / "Code.cpp"
            path.write_text("#include <x>\n\n// a comment\n" + body(81, "template <class T>\nT made()"))
            done = subprocess.run([sys.executable, str(SCRIPT), "--function-lines", "80", d],
                                  capture_output=True, text=True)
            self.assertRegex(done.stdout, r"Code\.cpp:4: made: 81 lines")


if __name__ == "__main__":
    unittest.main()
