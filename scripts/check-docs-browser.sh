#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check-docs-browser.sh [HTML_DIR]: opens one class page of the API reference
# in headless Chromium, saves a screenshot and the DOM as the browser built
# it, and fails unless the page holds the class's title and a sentence of
# its doc comment. The profile lives in the build tree and every background
# service that would reach the network is off.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages chromium

html=$(cd "${1:-$TEV_ROOT/build/docs/docs/html}" && pwd)
page=$html/classTEV_1_1BoundingRect.html
title="BoundingRect Class Reference"
sentence="A closed axis-aligned rectangle that may be empty or reach infinity."
out=$(dirname "$html")/browser
rm -rf "$out"
mkdir -p "$out/profile"
[ -f "$page" ] || { echo "no class page $page"; exit 1; }

flags=(--headless --disable-gpu --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$out/profile"
       --window-size=1280,1600)
# Chromium's sandbox refuses to start as root; as any other user it stays on.
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)

timeout 120 chromium "${flags[@]}" --screenshot="$out/BoundingRect.png" "file://$page" \
    >"$out/screenshot.log" 2>&1 || { cat "$out/screenshot.log"; echo "chromium failed"; exit 1; }
[ "$(head -c 8 "$out/BoundingRect.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
    || { echo "no PNG screenshot"; exit 1; }
timeout 120 chromium "${flags[@]}" --dump-dom "file://$page" >"$out/BoundingRect.dom.html" \
    2>"$out/dump-dom.log" || { cat "$out/dump-dom.log"; echo "chromium failed"; exit 1; }

# The text as rendered: tags dropped, entities and runs of white space folded,
# so that a sentence broken over lines or wrapped in markup still matches.
text=$(python3 - "$out/BoundingRect.dom.html" <<'PY'
import html, re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
dom = re.sub(r"(?is)<(script|style)\b.*?</\1>", " ", dom)
print(re.sub(r"\s+", " ", html.unescape(re.sub(r"(?s)<[^>]+>", " ", dom))))
PY
)
status=0
for want in "$title" "$sentence"; do
    if grep -qF -- "$want" <<< "$text"; then
        echo "found: $want"
    else
        echo "MISSING from the rendered page: $want"
        status=1
    fi
done
echo "screenshot: $out/BoundingRect.png, DOM: $out/BoundingRect.dom.html"
exit $status
