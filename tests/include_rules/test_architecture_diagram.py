"""The layer picture of docs/architecture.md against the tree: the picture is drawn from the
current text (docs/architecture.dot), every folder the include check knows is in it, and every
solid arrow is an include the check allows."""
import html
import os
import re
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import check_includes  # noqa: E402

DOT = os.path.join(ROOT, "docs", "architecture.dot")
SVG = os.path.join(ROOT, "docs", "architecture.svg")

NODE = re.compile(r"^\s*(\w+)\s*\[label=", re.M)
EDGE = re.compile(r"^\s*(\w+)\s*->\s*(\w+)\s*(\[[^\]]*\])?;", re.M)
# Nodes whose name is not a folder of the tree: the platform layer is drawn as one box.
FOLDER_OF_NODE = {"platform": "platform"}
# Front-ends link the library; that is not an include of the core's rules.
FRONT_ENDS = ("win32", "cli")


def dot_graph():
    with open(DOT, encoding="utf-8") as f:
        text = f.read()
    nodes = set(NODE.findall(text))
    edges = {(a, b, attributes or "") for a, b, attributes in EDGE.findall(text)}
    return nodes, edges


def svg_titles():
    with open(SVG, encoding="utf-8") as f:
        return {html.unescape(t) for t in re.findall(r"<title>([^<]*)</title>", f.read())}


class DiagramTest(unittest.TestCase):
    def test_the_picture_is_drawn_from_the_current_text(self):
        nodes, edges = dot_graph()
        drawn = svg_titles()
        for node in nodes:
            self.assertIn(node, drawn, "redraw with scripts/draw-architecture.sh")
        for a, b, _ in edges:
            self.assertIn(f"{a}->{b}", drawn, "redraw with scripts/draw-architecture.sh")
        pictured = {t for t in drawn if "->" in t}
        self.assertEqual(pictured, {f"{a}->{b}" for a, b, _ in edges},
                         "the picture has arrows the text no longer has")

    def test_every_folder_with_rules_is_pictured(self):
        nodes, _ = dot_graph()
        for folder in check_includes.ALLOWED:
            self.assertIn(folder, nodes)

    def test_every_solid_arrow_is_an_allowed_include(self):
        _, edges = dot_graph()
        for a, b, attributes in edges:
            if "style=" in attributes or a in FRONT_ENDS:
                continue
            with self.subTest(arrow=f"{a}->{b}"):
                allowed = check_includes.ALLOWED[FOLDER_OF_NODE.get(a, a)]
                self.assertTrue(any(entry.startswith(b + "/") for entry in allowed),
                                f"{a}/ may not include {b}/: {allowed}")


if __name__ == "__main__":
    unittest.main()
