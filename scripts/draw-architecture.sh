#!/usr/bin/env bash
# Draws the layer picture of docs/architecture.md from its text, docs/architecture.dot, with
# Graphviz. Run it after changing the .dot file and commit both; the test
# include_rules.architecture_diagram checks that the picture is drawn from the current text
# and that every arrow in it is one the include check allows.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v dot >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get install -y -qq graphviz >/dev/null
fi
dot -Tsvg "$root/docs/architecture.dot" -o "$root/docs/architecture.svg"
echo "drawn: docs/architecture.svg"
