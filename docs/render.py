#!/usr/bin/env python3
"""Builds the installed documents from the Markdown guides, with pandoc.

    render.py help OUTDIR       index.html (the user guide), main-dialog.html (its main-dialog
                                section, the page of the dialog's Help button), scripting.html
                                and configuration.html, screenshots embedded
    render.py readme OUTFILE    Readme.txt: the same guides and the setup's part of the
                                installing guide, as plain ASCII text with CRLF line ends
    render.py man PAGE OUTFILE  a man page from docs/man/PAGE.1.md, with the tables it takes
                                from the guides filled in
    render.py man-source PAGE   the man page's Markdown with those tables filled in, on stdout

Links between the installed pages point at their HTML files; links to documents that are not
installed become plain text. Generated files go where they are told (the build tree).
"""
import os
import re
import subprocess
import sys

DOCS = os.path.dirname(os.path.abspath(__file__))
PANDOC = os.environ.get("PANDOC", "pandoc")
VERSION = os.environ.get("KESTREL_VERSION", "")

# Installed pages: guide -> HTML file name.
PAGES = {"user-guide.md": "index.html", "scripting.md": "scripting.html",
         "configuration.md": "configuration.html"}
MAIN_DIALOG_SECTION = "The main dialog"
MAIN_DIALOG_PAGE = "main-dialog.html"

STYLE = """<style>
body { font-family: Segoe UI, Tahoma, sans-serif; max-width: 60em; margin: 1.5em; }
code, pre { font-family: Consolas, Courier New, monospace; }
table { border-collapse: collapse; }
td, th { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; vertical-align: top; }
img { max-width: 100%; }
</style>
"""

LINK = re.compile(r"(!?)\[([^\]]*)\]\(([^)\s]*)\)")


def read(name):
    with open(os.path.join(DOCS, name), encoding="utf-8") as f:
        return f.read()


def pandoc(args, text):
    result = subprocess.run([PANDOC] + args, input=text, stdout=subprocess.PIPE, text=True,
                            encoding="utf-8", check=True)
    return result.stdout


# ---------------------------------------------------------------------------------------------
# Markdown helpers, shared with the documentation checks

def sections(text, level=2):
    """[(title, text of the section with its heading)] split at headings of `level`; the text
    before the first heading has the title None."""
    marker = "#" * level + " "
    parts, title, lines, fenced = [], None, [], False
    for line in text.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
        if not fenced and line.startswith(marker):
            parts.append((title, "\n".join(lines)))
            title, lines = line[len(marker):].strip(), []
        lines.append(line)
    parts.append((title, "\n".join(lines)))
    return parts


def section(text, title, level=2):
    for name, body in sections(text, level):
        if name == title:
            return body
    raise KeyError(f"no section '{title}'")


def split_row(line):
    """The cells of one pipe-table row; `\\|` is a bar inside a cell."""
    inner = line.strip()
    if inner.startswith("|"):
        inner = inner[1:]
    if inner.endswith("|") and not inner.endswith("\\|"):
        inner = inner[:-1]
    return [cell.strip().replace("\\|", "|") for cell in re.split(r"(?<!\\)\|", inner)]


def first_table(text):
    """(header cells, [row cells]) of the first pipe table in `text`."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("|") and i + 1 < len(lines) and re.match(r"^\|[-| :]+\|$",
                                                                     lines[i + 1].strip()):
            header = split_row(line)
            rows = []
            for row in lines[i + 2:]:
                if not row.startswith("|"):
                    break
                rows.append(split_row(row))
            return header, rows
    raise ValueError("no table")


# How a link to a document reads where the document is not at hand.
DOCUMENT_NAMES = {"user-guide.md": "the user guide", "scripting.md": "the scripting guide",
                  "configuration.md": "the configuration reference",
                  "installing.md": "the installing guide", "fleet.md": "the fleet rollout guide",
                  "protocol.md": "the wire formats", "developing.md": "the developer guide",
                  "architecture.md": "the architecture page"}


def link_text(label):
    """A link's label as plain text: a bare file name becomes the document's name."""
    name = os.path.basename(label.strip("`"))
    if name == "README.md" or name not in DOCUMENT_NAMES and name.endswith(".md"):
        return "the project's documentation"
    return DOCUMENT_NAMES.get(name, label)


def plain_links(text):
    """Markdown links turned into their text (images stay)."""
    return LINK.sub(lambda m: m.group(0) if m.group(1) else link_text(m.group(2)), text)


# ---------------------------------------------------------------------------------------------
# Help pages and Readme.txt

def installed_links(text, own_page):
    """Links rewritten for the installed pages: guides to their HTML files, anchors of the
    user guide from the main-dialog page to index.html, other documents to plain text."""
    def rewrite(m):
        image, label, target = m.groups()
        if image or re.match(r"^[a-z]+:", target):
            return m.group(0)
        path, _, anchor = target.partition("#")
        if path in PAGES.values():
            return m.group(0)
        if not path:
            if own_page == MAIN_DIALOG_PAGE:
                return f"[{label}](index.html#{anchor})"
            return m.group(0)
        name = PAGES.get(os.path.basename(path)) if os.path.dirname(path) == "" else None
        if name is None:
            return link_text(label)
        return f"[{link_text(label)}]({name}{'#' + anchor if anchor else ''})"
    return LINK.sub(rewrite, text)


def html(markdown, title):
    return pandoc(["--from", "gfm", "--to", "html5", "--standalone", "--self-contained",
                   "--resource-path", DOCS, "--metadata", f"pagetitle={title}",
                   "--metadata", "lang=en", "--variable", f"header-includes={STYLE}"],
                  markdown)


def write(path, data, newline="\n"):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline=newline) as f:
        f.write(data)


def render_help(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    guide = read("user-guide.md")
    write(os.path.join(out_dir, "index.html"),
          html(installed_links(guide, "index.html"), "Kestrel help: user guide"))
    for name, title in (("scripting.md", "scripting"), ("configuration.md", "configuration")):
        page = PAGES[name]
        write(os.path.join(out_dir, page),
              html(installed_links(read(name), page), f"Kestrel help: {title}"))
    dialog = "[Contents](index.html)\n\n" + section(guide, MAIN_DIALOG_SECTION)
    write(os.path.join(out_dir, MAIN_DIALOG_PAGE),
          html(installed_links(dialog, MAIN_DIALOG_PAGE), "Kestrel help: the main dialog"))


# Typography that the plain readme spells in ASCII, for Notepad in any code page.
ASCII = {"\u2013": "-", "\u2014": "--", "\u2018": "'", "\u2019": "'", "\u201c": '"',
         "\u201d": '"', "\u2026": "...", "\u00d7": "x", "\u00a0": " "}


def sized_tables(text):
    """Pipe tables whose separator gives each column its share of the width by its longest
    cell, so that pandoc's markdown reader wraps long cells in plain text."""
    lines = text.split("\n")
    for i in range(1, len(lines)):
        if lines[i - 1].startswith("|") and re.match(r"^\|[-| :]+\|$", lines[i].strip()):
            rows = [split_row(lines[i - 1])]
            for row in lines[i + 1:]:
                if not row.startswith("|"):
                    break
                rows.append(split_row(row))
            widths = [max(len(r[c]) if c < len(r) else 0 for r in rows)
                      for c in range(len(rows[0]))]
            total = sum(widths) or 1
            lines[i] = "|" + "|".join("-" * max(3, round(60 * w / total)) for w in widths) + "|"
    return "\n".join(lines)


def render_readme(out_file):
    title = f"Kestrel {VERSION}".strip()
    parts = []
    # The guides, and for whoever installs the next PC, the setup's part of the installing
    # guide (silent options, what is installed, removal).
    for name, title in (("user-guide.md", None), ("scripting.md", None),
                        ("configuration.md", None), ("installing.md", "Windows: the setup")):
        text = read(name)
        if title:
            text = section(text, title).replace(f"## {title}", "# Installing on Windows", 1)
        text = re.sub(r"^!\[[^\]]*\]\([^)]*\)\s*$\n?", "", text, flags=re.M)  # screenshots
        text = re.sub(r"^<!--.*?-->\s*$\n?", "", text, flags=re.M)
        parts.append(sized_tables(plain_links(text)))
    body = pandoc(["--from", "markdown-smart", "--to", "plain", "--columns", "76"],
                  "\n\n".join(parts))
    text = f"{title}: firmware download for VEK controllers\n\n" \
           "The same text, with pictures, is in the help folder (help\\index.html).\n\n" + body
    text = "".join(ASCII.get(c, c) for c in text)
    bad = sorted({c for c in text if ord(c) > 126 or (ord(c) < 32 and c != "\n")})
    if bad:
        sys.exit(f"render.py: the readme would hold characters outside ASCII: {bad}")
    write(out_file, text, newline="\r\n")


# ---------------------------------------------------------------------------------------------
# Man pages

def exit_status_list():
    """The exit-code table of the scripting guide as a definition list, one entry a code."""
    _, rows = first_table(section(read("scripting.md"), "Exit codes"))
    entries = {}
    for row in rows:
        entries.setdefault(row[0], []).append(plain_links(row[1]))
    out = []
    for code, outcomes in entries.items():
        term = "Any other code" if code == "any other" else f"**{code}**"
        text = "; ".join(outcomes)
        out.append(f"{term}\n:   {text[0].upper()}{text[1:]}.\n")
    return "\n".join(out)


def emulator_options_list():
    """The emulated controller's options, from the configuration reference's table."""
    _, rows = first_table(section(read("configuration.md"), "The emulated controller"))
    out = []
    for option, key, default, meaning in (r[:4] for r in rows):
        name = option.strip("`")
        out.append(f"**\\--{name}** *VALUE*\n:   {plain_links(meaning)[0].upper()}"
                   f"{plain_links(meaning)[1:]} (default {default}; ini key {key}).\n")
    return "\n".join(out)


FILLERS = {"<!-- exit-codes -->": exit_status_list,
           "<!-- emulator-options -->": emulator_options_list}


def man_source(page):
    text = read(os.path.join("man", f"{page}.1.md"))
    for marker, fill in FILLERS.items():
        if marker in text:
            text = text.replace(marker, fill())
    return text


def render_man(page, out_file):
    footer = f"{page} {VERSION}".strip()
    write(out_file, pandoc(["--from", "markdown", "--to", "man", "--standalone",
                            "--metadata", f"footer={footer}"], man_source(page)))


def main(argv):
    if len(argv) == 3 and argv[1] == "help":
        render_help(argv[2])
    elif len(argv) == 3 and argv[1] == "readme":
        render_readme(argv[2])
    elif len(argv) == 4 and argv[1] == "man":
        render_man(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "man-source":
        sys.stdout.write(man_source(argv[2]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
