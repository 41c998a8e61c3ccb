#!/usr/bin/env python3
"""Checks that keep the documents true to the code.

Each check reads the code's own tables (exit codes, message ids and texts, the switches the
command-line parsers accept, the keys the library reads) and the documents' tables, and
reports every difference: a code, switch or key added without documentation fails, and so
does a documented one that the code no longer has.

    doc_checks.py --list                 names of the cases
    doc_checks.py --case NAME            runs one case (exit 0 when it passes)
    doc_checks.py --update-log-example   writes a fresh kestrel run into the run-log example

Environment (from the test registration): KESTREL_SOURCE_DIR, KESTREL_BUILD_DIR (the native
build tree, for the generated pages) and KESTREL_PROGRAM (the native kestrel).
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(os.environ.get("KESTREL_SOURCE_DIR",
                                        os.path.join(os.path.dirname(__file__), "../..")))
BUILD = os.environ.get("KESTREL_BUILD_DIR", os.path.join(SOURCE, "build", "native"))
KESTREL = os.environ.get("KESTREL_PROGRAM", os.path.join(BUILD, "cli", "kestrel"))

sys.path.insert(0, os.path.join(SOURCE, "docs"))
import render  # noqa: E402  (the generator's own Markdown helpers)


def read(relative):
    with open(os.path.join(SOURCE, relative), encoding="utf-8") as f:
        return f.read()


def locate(relative):
    """`relative`, or where a file of that name moved in the tree (one of that name only)."""
    if os.path.exists(os.path.join(SOURCE, relative)):
        return relative
    name = os.path.basename(relative)
    found = [f for f in source_files() if os.path.basename(f) == name]
    if len(found) != 1:
        raise FileNotFoundError(f"{relative}: not found, and {len(found)} files of that name")
    return found[0]


def code(relative):
    """A source file without its comments, so that a name in a comment counts for nothing.
    A file that moved to another folder is found by its name."""
    text = read(locate(relative))
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def documents():
    """The documents the checks read, by name; the cases that show a check fails hand in
    changed copies."""
    return {
        "scripting": read("docs/scripting.md"),
        "user-guide": read("docs/user-guide.md"),
        "configuration": read("docs/configuration.md"),
        "man:kestrel": render.man_source("kestrel"),
        "man:vek-emulator": render.man_source("vek-emulator"),
    }


def table(text, title, level=2):
    """Rows of the first table of the section `title`."""
    return render.first_table(render.section(text, title, level))[1]


def spans(cell):
    """The first word of each code span of a cell: `/c INIFILE` gives /c."""
    return [s.split()[0] for s in re.findall(r"`([^`]+)`", cell) if s.split()]


# ---------------------------------------------------------------------------------------------
# The code's tables

def int_constants(relative, known):
    """{name: value} of `constexpr int kName = VALUE;` where VALUE is a number or a constant
    of `known` (qualified names resolved by their last part)."""
    found = {}
    for name, value in re.findall(r"constexpr\s+int\s+(k\w+)\s*=\s*([\w:]+)\s*;", code(relative)):
        last = value.split("::")[-1]
        if re.fullmatch(r"-?\d+", value):
            found[name] = int(value)
        elif last in known:
            found[name] = known[last]
        else:
            raise ValueError(f"{relative}: cannot resolve {name} = {value}")
    return found


def exit_codes():
    """{value: names} of every exit code the program defines: its own outcomes and the
    library's codes."""
    base = int_constants("vekcommon/VekLibrary.h", {})
    codes = {}
    for relative in ("app/ExitCodes.h", "vekcommon/ErrorCodes.h"):
        constants = int_constants(relative, base)
        if not constants:
            raise ValueError(f"{relative}: no exit codes found (has the table moved?)")
        for name, value in constants.items():
            codes.setdefault(value, []).append(f"{relative}:{name}")
    return codes


def message_ids():
    """{IDS_NAME: id} of the string table's messages."""
    ids = {name: int(value) for name, value in
           re.findall(r"#define\s+(IDS_\w+)\s+(\d+)", code("resources/resource_ids.h"))}
    if not ids:
        raise ValueError("resources/resource_ids.h: no message ids found")
    return ids


def message_texts():
    """{id: text} of resources/messages.def, line breaks as blanks."""
    ids = message_ids()
    texts = {}
    for name, text in re.findall(r'KESTREL_MESSAGE\((IDS_\w+),\s*"((?:[^"\\]|\\.)*)"\)',
                                 read("resources/messages.def")):
        text = text.replace("\\x22", '"').replace("\\n", " ").replace('\\"', '"')
        texts[ids[name]] = " ".join(text.split())
    return texts


def source_files():
    """The program's C++ sources (tests, fuzzers and benchmarks aside), wherever they moved."""
    for base, dirs, names in os.walk(SOURCE):
        rel = os.path.relpath(base, SOURCE)
        dirs[:] = [d for d in dirs if not (rel == "." and d in ("build", "tests", "fuzz", "bench"))
                   and not d.startswith(".")]
        for name in names:
            if name.endswith((".cpp", ".h")):
                yield os.path.relpath(os.path.join(base, name), SOURCE)


def code_message_pairs():
    """(exit code, message id, where) for each statement that shows a message after naming one
    of the program's exit codes (`Fail(exit_code::kX, IDS_Y, ...)`), or right after a statement
    that stores one (`... = exit_code::kX;` or `Store(exit_code::kX);`, then
    `ShowError(..., IDS_Y, ...)`): the code's row of the table must name that message."""
    program = int_constants("app/ExitCodes.h", {})
    ids = message_ids()
    pairs = set()
    for relative in source_files():
        statements = [s.strip() for s in re.split(r"[;{}]", code(relative))]
        statements = [s for s in statements if s]
        for i, statement in enumerate(statements):
            for m in re.finditer(r"\b(IDS_\w+)\b", statement):
                if m.group(1) not in ids:
                    continue
                named = re.findall(r"exit_code::(k\w+)", statement[:m.start()])
                if not named and i > 0:
                    named = re.findall(r"[=(]\s*exit_code::(k\w+)\)?$", statements[i - 1])
                if named and named[-1] in program:
                    pairs.add((program[named[-1]], ids[m.group(1)],
                               f"{relative}: {' '.join(statement.split())[:60]}"))
    return pairs


def kestrel_exe_switches():
    """The switches of Kestrel.exe's parser, as /NAME."""
    found = re.findall(r'Same(?:NoCase)?\(\s*param\s*,\s*"([^"]+)"\s*\)',
                       code("app/CommandLineOptions.cpp"))
    if not found:
        raise ValueError("app/CommandLineOptions.cpp: no switches found (has the parser moved?)")
    return ["/" + name for name in found]


def kestrel_switches():
    """kestrel's own options, and the Windows program's switches as -NAME."""
    own = re.findall(r'strcmp\(\s*arg\s*,\s*"(-[^"]+)"\s*\)', code("cli/CommandLine.cpp"))
    if not own:
        raise ValueError("cli/CommandLine.cpp: no options found (has the parser moved?)")
    return own + ["-" + s[1:] for s in kestrel_exe_switches()]


def emulator_program_switches():
    """vek-emulator's own switches (its controller options aside)."""
    text = code("emulator/main.cpp")
    found = re.findall(r'arg\s*==\s*"(-[^"]+)"', text)
    found += ["--" + n for n in re.findall(r'name\s*==\s*"([a-z][\w-]*)"', text)]
    if not found:
        raise ValueError("emulator/main.cpp: no switches found (has the parser moved?)")
    return sorted(set(found))


def emulator_options():
    """(option, ini key) of the emulated controller's option table."""
    found = re.findall(r'\{\s*"([a-z][\w-]*)"\s*,\s*"(Emulator\w+)"',
                       code("emulator/EmulatorConfig.cpp"))
    if not found:
        raise ValueError("emulator/EmulatorConfig.cpp: no options found (has the table moved?)")
    return found


def channel_keys():
    """The keys of a channel section that the library reads."""
    text = code("vekcom/SetupIni.cpp")
    keys = re.findall(r'\{\s*"([A-Za-z]\w*)"\s*,\s*Width::', text)
    keys += re.findall(r'k\w*Key\s*=\s*"([A-Za-z]\w*)"', text)
    if not keys:
        raise ValueError("vekcom/SetupIni.cpp: no keys found (has the table moved?)")
    return keys


def profile_values():
    """The profile's sections and values that the program reads: the names given to them in
    the files that read the profile or the machine's registry."""
    found = set()
    for relative in source_files():
        text = code(relative)
        if not re.search(r"\b(GetString|GetInt|ReadString)\(", text):
            continue
        found.update(re.findall(
            r'constexpr\s+const\s+char\s*\*\s*k\w*(?:Section|Entry|Value)\s*=\s*"([^"]+)"', text))
    return found


def json_events():
    """(events, step names) that kestrel's JSON output writes."""
    events, steps = set(), set()
    for relative in source_files():
        text = code(relative)
        events.update(re.findall(r'\bEvent\(\s*"([a-z-]+)"', text))
        steps.update(re.findall(r'\bStep\(\s*"([a-z-]+)"', text))
        for body in re.findall(r"CommandStep\(int \w+\)\s*\{(.*?)\n\}", text, flags=re.S):
            steps.update(re.findall(r'return\s+"([a-z-]+)"\s*;', body))
        for statement in re.findall(r'Add\(\s*"step"\s*,([^;]*);', text):
            steps.update(re.findall(r'"([a-z-]+)"', statement))
    if not events or not steps:
        raise ValueError("no JSON events or steps found in the program's sources")
    return events, steps


# ---------------------------------------------------------------------------------------------
# Checks: each returns its list of problems, empty when the documents are true

def exit_code_rows(docs):
    rows = table(docs["scripting"], "Exit codes")
    by_code = {}
    for row in rows:
        by_code.setdefault(row[0], []).append(row)
    return by_code


def check_exit_codes(docs):
    problems = []
    rows = exit_code_rows(docs)
    defined = exit_codes()
    for value, names in sorted(defined.items()):
        if str(value) not in rows:
            problems.append(f"exit code {value} ({', '.join(names)}) has no row in the exit-code "
                            "table of docs/scripting.md")
    for documented in rows:
        if documented != "any other" and (not documented.isdigit()
                                          or int(documented) not in defined):
            problems.append(f"docs/scripting.md documents exit code {documented!r}, which the "
                            "code does not define")
    for value, message, where in sorted(code_message_pairs()):
        cells = " ".join(" ".join(r[1:]) for r in rows.get(str(value), []))
        if str(message) not in cells:
            problems.append(f"{where} stores exit code {value} and shows message {message}, but "
                            f"the row of {value} in docs/scripting.md does not name {message}")
    return problems


def documented_messages(docs):
    """(id, quoted text or None, document) of the exit-code table's message column and the
    user guide's message table."""
    found = []
    for rows in exit_code_rows(docs).values():
        for row in rows:
            for m in re.finditer(r'\b(5\d{4})\b(?:\s+"([^"]*)")?', row[-1]):
                found.append((int(m.group(1)), m.group(2), "docs/scripting.md"))
    for row in table(docs["user-guide"], "Messages"):
        quoted = re.match(r'^"(.*)"$', row[1])
        found.append((int(row[0]), quoted.group(1) if quoted else None, "docs/user-guide.md"))
    return found


def check_messages(docs):
    problems = []
    texts = message_texts()
    documented = documented_messages(docs)
    named = {message for message, _, _ in documented}
    for name, value in sorted(message_ids().items(), key=lambda item: item[1]):
        if value not in named:
            problems.append(f"message {value} ({name}) is in neither the exit-code table of "
                            "docs/scripting.md nor the message table of docs/user-guide.md")
    for message, quoted, where in documented:
        if message not in texts:
            problems.append(f"{where} names message {message}, which the string table lacks")
        elif quoted is not None:
            shown = " ".join(re.sub(r"\s*\.\.\.$", "", quoted).split())
            if not texts[message].startswith(shown):
                problems.append(f"{where} quotes message {message} as \"{quoted}\", but "
                                f"resources/messages.def says \"{texts[message]}\"")
    return problems


def table_switches(text, title, level=2):
    found = set()
    for row in table(text, title, level):
        found.update(spans(row[0]))
    return found


def man_options(text):
    """The option names of a man page source: the bold words that open a definition's term
    in its OPTIONS sections."""
    found = set()
    for title, body in render.sections(text, 1):
        if title and "OPTIONS" in title:
            for line in body.split("\n"):
                if line.startswith("**"):
                    found.update(w.replace("\\", "") for w in re.findall(r"\*\*([^*]+)\*\*", line))
    return found


def check_switches(docs):
    problems = []
    wanted = [
        ("Kestrel.exe", kestrel_exe_switches(), [
            ("docs/scripting.md", table_switches(docs["scripting"], "Kestrel.exe"))]),
        ("kestrel", kestrel_switches(), [
            ("docs/scripting.md", table_switches(docs["scripting"], "kestrel")),
            ("docs/man/kestrel.1.md", man_options(docs["man:kestrel"]))]),
        ("vek-emulator", emulator_program_switches(), [
            ("docs/scripting.md", table_switches(docs["scripting"], "vek-emulator")),
            ("docs/man/vek-emulator.1.md", man_options(docs["man:vek-emulator"]))]),
        ("vek-emulator", ["--" + option for option, _ in emulator_options()], [
            ("docs/man/vek-emulator.1.md", man_options(docs["man:vek-emulator"]))]),
    ]
    for program, switches, places in wanted:
        for switch in switches:
            for where, documented in places:
                if switch not in documented:
                    problems.append(f"{program} accepts {switch}, which {where} does not list")
    # The controller's options are documented with their ini keys in the configuration page.
    options = {spans(r[0])[0]: spans(r[1])[0] for r in
               table(docs["configuration"], "The emulated controller") if spans(r[0])}
    for option, key in emulator_options():
        if options.get(option) != key:
            problems.append(f"the emulated controller takes {option} ({key}), which the table of "
                            "docs/configuration.md does not list with that ini key")
    return problems


def check_ini_keys(docs):
    problems = []
    documented = set()
    for row in table(docs["configuration"], "Channel keys"):
        documented.update(spans(row[0]))
    read_keys = channel_keys()
    for key in read_keys:
        if key not in documented:
            problems.append(f"the library reads the key {key}, which the channel key table of "
                            "docs/configuration.md does not list")
    for key in sorted(documented - set(read_keys)):
        if not key.endswith("..."):
            problems.append(f"docs/configuration.md lists the key {key}, which the library does "
                            "not read")
    emulator_keys = {k for row in table(docs["configuration"], "The emulated controller")
                     for k in spans(row[1])}
    for _, key in emulator_options():
        if key not in emulator_keys:
            problems.append(f"the emulated controller reads {key}, which docs/configuration.md "
                            "does not list")
    profile = set()
    for row in table(docs["configuration"], "The profile (Kestrel.exe)"):
        profile.update(spans(row[0]) + spans(row[1]))
    for value in sorted(profile_values()):
        if value not in profile:
            problems.append(f"the program reads the profile value {value}, which the profile "
                            "table of docs/configuration.md does not list")
    return problems


def check_json_events(docs):
    problems = []
    rows = table(docs["scripting"], "JSON events")
    documented = {s for row in rows for s in spans(row[0])}
    step_row = next((row for row in rows if spans(row[0]) == ["step"]), None)
    documented_steps = set(spans(step_row[1])) if step_row else set()
    events, steps = json_events()
    for event in sorted(events - documented):
        problems.append(f"kestrel --json writes the event {event}, which the JSON events table "
                        "of docs/scripting.md does not list")
    for step in sorted(steps - documented_steps):
        problems.append(f"kestrel --json writes the step {step}, which the step row of "
                        "docs/scripting.md does not list")
    return problems


# ---------------------------------------------------------------------------------------------
# Links

def markdown_files():
    """The Markdown files of the tree (the build trees and hidden folders aside)."""
    found = []
    for base, dirs, names in os.walk(SOURCE):
        rel = os.path.relpath(base, SOURCE)
        dirs[:] = [d for d in dirs if not d.startswith(".") and not (rel == "." and d == "build")]
        found += [os.path.normpath(os.path.join(rel, n)) for n in names if n.endswith(".md")]
    return sorted(found)


def without_code(text):
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return re.sub(r"`[^`\n]*`", "", text)


def slug(heading):
    """The anchor a heading gets on the repository's web view and from pandoc's gfm reader."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading).replace("`", "").lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    found, seen = set(), {}
    fenced = False
    for line in text.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
        m = re.match(r"^(#{1,6})\s+(.*?)\s*#*$", line)
        if m and not fenced:
            base = slug(m.group(2))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f"{base}-{n}")
    found.update(re.findall(r'<a\s+id="([^"]+)"', text))
    return found


def check_links(texts=None):
    """Every relative link and image of the Markdown files resolves, anchors included.
    `texts` overrides files by path, for the check's own test."""
    texts = texts or {}
    problems = []
    for relative in markdown_files():
        text = texts.get(relative)
        if text is None:
            path = os.path.join(SOURCE, relative)
            if not os.path.exists(path):
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
        for image, label, target in render.LINK.findall(without_code(text)):
            if re.match(r"^[a-z]+:", target) or not target:
                continue
            path, _, anchor = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(relative), path)) if path \
                else relative
            full = os.path.join(SOURCE, file)
            if file not in texts and not os.path.exists(full):
                problems.append(f"{relative}: {'image' if image else 'link'} {target} names "
                                f"{file}, which does not exist")
                continue
            if anchor and file.endswith(".md"):
                target_text = texts.get(file)
                if target_text is None:
                    with open(full, encoding="utf-8") as f:
                        target_text = f.read()
                if anchor not in anchors(target_text):
                    problems.append(f"{relative}: link {target}: {file} has no heading "
                                    f"#{anchor}")
    return problems


# ---------------------------------------------------------------------------------------------
# The run-log example

LOG_BEGIN = "<!-- log-example: begin -->"
LOG_END = "<!-- log-example: end -->"
LOG_COMMAND = ["--no-progress", "-log", "run.log", "-c", "channel.ini", "-is", "Test",
               "-f", "download.txt"]


def normalized_log(lines):
    out = []
    for line in lines:
        line = re.sub(r"^\d+ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ", "PID TIME ", line)
        out.append(re.sub(r", \d+ ms$", ", N ms", line))
    return out


def documented_log(text):
    start, end = text.index(LOG_BEGIN), text.index(LOG_END)
    block = text[start + len(LOG_BEGIN):end].strip().split("\n")
    if block[0].startswith("```") and block[-1].startswith("```"):
        block = block[1:-1]
    return block


def real_log():
    """The log of the documented command, run by kestrel against the built-in emulated
    controller in a folder of its own."""
    with tempfile.TemporaryDirectory(prefix="kestrel-doc-log-") as folder:
        for name in os.listdir(os.path.join(SOURCE, "samples")):
            if name.endswith((".blk", ".txt")):
                shutil.copy(os.path.join(SOURCE, "samples", name), folder)
        with open(os.path.join(folder, "channel.ini"), "w") as f:
            f.write("[Test]\nEmulator=1\n")
        env = dict(os.environ, XDG_CONFIG_HOME=folder)
        run = subprocess.run([KESTREL] + LOG_COMMAND, cwd=folder, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             timeout=60)
        if run.returncode != 0:
            raise AssertionError(f"kestrel {' '.join(LOG_COMMAND)} ended {run.returncode}: "
                                 f"{run.stderr}")
        with open(os.path.join(folder, "run.log"), encoding="utf-8") as f:
            return f.read().rstrip("\n").split("\n")


def check_log_example(docs, real=None):
    real = real if real is not None else real_log()
    shown = normalized_log(documented_log(docs["scripting"]))
    got = normalized_log(real)
    if shown == got:
        return []
    diff = "\n".join(difflib.unified_diff(shown, got, "docs/scripting.md", "kestrel's log",
                                          lineterm=""))
    return ["the run-log example of docs/scripting.md is not what kestrel writes for "
            f"`kestrel {' '.join(LOG_COMMAND)}` (run doc_checks.py --update-log-example):\n"
            + diff]


def update_log_example():
    path = os.path.join(SOURCE, "docs", "scripting.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start, end = text.index(LOG_BEGIN) + len(LOG_BEGIN), text.index(LOG_END)
    text = text[:start] + "\n```\n" + "\n".join(real_log()) + "\n```\n" + text[end:]
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# ---------------------------------------------------------------------------------------------
# Cases

def fail_on(problems):
    if problems:
        print("\n".join(problems), file=sys.stderr)
        sys.exit(1)


def case_exit_codes_documented():
    fail_on(check_exit_codes(documents()))


def case_messages_match_the_string_table():
    fail_on(check_messages(documents()))


def case_switches_documented():
    fail_on(check_switches(documents()))


def case_ini_keys_documented():
    fail_on(check_ini_keys(documents()))


def case_json_events_documented():
    fail_on(check_json_events(documents()))


def case_links_resolve():
    fail_on(check_links())


def case_log_example_from_a_real_run():
    fail_on(check_log_example(documents()))


def help_pages_opened_by_the_program():
    """The help pages the program opens, by the names its help layer gives them."""
    pages = set()
    for relative in source_files():
        pages.update(re.findall(r'k\w*Page\s*=\s*"([\w.-]+\.html)"', code(relative)))
    if not pages:
        raise ValueError("no help page names found in the program's sources")
    return pages


def case_generated_help():
    problems = []
    html_dir = os.path.join(BUILD, "help", "html")
    for page in sorted(help_pages_opened_by_the_program() | {"scripting.html", "configuration.html"}):
        path = os.path.join(html_dir, page)
        if not os.path.isfile(path):
            problems.append(f"the program opens help page {page}, which the build did not "
                            f"generate in {html_dir}")
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if re.search(r'href="[^"#:]*\.md', text):
            problems.append(f"{page} links to a Markdown file that is not installed")
    with open(os.path.join(html_dir, "scripting.html"), encoding="utf-8") as f:
        scripting = f.read()
    with open(os.path.join(BUILD, "help", "Readme.txt"), "rb") as f:
        readme = f.read()
    if re.search(rb"(?<!\r)\n", readme):
        problems.append("Readme.txt has line ends without CR (Notepad wants CRLF)")
    if any(b > 126 for b in readme):
        problems.append("Readme.txt holds characters outside ASCII")
    with tempfile.TemporaryDirectory(prefix="kestrel-doc-man-") as folder:
        render.render_man("kestrel", os.path.join(folder, "kestrel.1"))
        with open(os.path.join(folder, "kestrel.1"), encoding="utf-8") as f:
            man = f.read()
    for value in sorted(exit_codes()):
        if f"<td>{value}</td>" not in scripting:
            problems.append(f"scripting.html has no row for exit code {value}")
        if not re.search(rb"\b%d\b" % value, readme):
            problems.append(f"Readme.txt does not mention exit code {value}")
        if not re.search(r"\\f\[B\]%d\\f\[R\]" % value, man):
            problems.append(f"kestrel(1) has no EXIT STATUS entry for {value}")
    fail_on(problems)


def without_row(text, pattern):
    """`text` without the first table row whose line matches `pattern`."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith(("|", "**")) and re.search(pattern, line):
            return "\n".join(lines[:i] + lines[i + 1:])
    raise AssertionError(f"no row matches {pattern}")


# (what is taken out, document, row pattern, check, words its report must hold)
MISSING_ROWS = [
    ("a program exit code", "scripting", r"^\| 113 \|", check_exit_codes, "exit code 113"),
    ("a library code", "scripting", r"^\| 36 \|", check_exit_codes, "exit code 36"),
    ("a message of the user guide", "user-guide", r"^\| 57687 \|", check_messages, "57687"),
    ("a switch of Kestrel.exe", "scripting", r"^\| `/log LOGFILE` \|", check_switches, "/log"),
    ("an option of kestrel", "scripting", r"^\| `--json` \|", check_switches, "--json"),
    ("an option of kestrel's man page", "man:kestrel", r"^\*\*-log\*\*", check_switches,
     "-log, which docs/man/kestrel.1.md"),
    ("a switch of vek-emulator", "scripting", r"^\| `--idle-ms N` \|", check_switches,
     "--idle-ms"),
    ("a channel key", "configuration", r"^\| `UdpRetries` \|", check_ini_keys, "UdpRetries"),
    ("an emulator key", "configuration", r"`EmulatorLoseChunk`", check_ini_keys,
     "EmulatorLoseChunk"),
    ("a profile value", "configuration", r"`LastPath`", check_ini_keys, "LastPath"),
    ("a JSON event", "scripting", r"^\| `warning` \|", check_json_events, "event warning"),
    ("a line of the log example", "scripting", r"verify: Firmware", None, "verify: Firmware"),
]


def case_checks_catch_a_missing_row():
    problems = []
    real = real_log()
    for what, document, pattern, check, words in MISSING_ROWS:
        docs = documents()
        if check is None:  # the log example is not a table: drop its line
            lines = docs[document].split("\n")
            index = next(i for i, line in enumerate(lines) if pattern in line)
            docs[document] = "\n".join(lines[:index] + lines[index + 1:])
            found = check_log_example(docs, real)
        else:
            if check(docs):
                problems.append(f"{check.__name__} fails on the documents as they are")
                continue
            docs[document] = without_row(docs[document], pattern)
            found = check(docs)
        if not any(words in p for p in found):
            problems.append(f"without {what}, the check reports {found or 'nothing'}")
    # A link to a heading that is gone.
    guide = read("docs/user-guide.md").replace("## Messages", "## Message list")
    found = check_links({"docs/user-guide.md": guide})
    if not any("#messages" in p for p in found):
        problems.append(f"without the heading a link names, the link check reports {found}")
    fail_on(problems)


CASES = {name[len("case_"):]: f for name, f in sorted(globals().items())
         if name.startswith("case_")}


def main(argv):
    if argv[1:] == ["--list"]:
        print("\n".join(CASES))
    elif len(argv) == 3 and argv[1] == "--case" and argv[2] in CASES:
        CASES[argv[2]]()
    elif argv[1:] == ["--update-log-example"]:
        update_log_example()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
