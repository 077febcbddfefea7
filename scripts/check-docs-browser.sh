#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check-docs-browser.sh [HTML_DIR]: opens the API reference in headless
# Chromium as a reader would and fails unless
#   - the main page leads to every family: it names each family's main types;
#   - a family's group page (regions) lists that family's types;
#   - a class page (BoundingRect) holds its title and a sentence of its doc
#     comment;
#   - a query typed into the search box, a key at a time, brings results.
# For each page it saves a screenshot and the DOM as the browser built it.
# The profile lives in the build tree and every background service that
# would reach the network is off.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages chromium

html=$(cd "${1:-$TEV_ROOT/build/docs/docs/html}" && pwd)
out=$(dirname "$html")/browser
rm -rf "$out"
mkdir -p "$out/profile"

flags=(--headless --disable-gpu --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$out/profile"
       --window-size=1280,1600)
# Chromium's sandbox refuses to start as root; as any other user it stays on.
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)

# The text as rendered: tags dropped, entities and runs of white space folded,
# so that a sentence broken over lines or wrapped in markup still matches.
rendered_text() {
    python3 - "$1" <<'PY'
import html, re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
dom = re.sub(r"(?is)<(script|style)\b.*?</\1>", " ", dom)
print(re.sub(r"\s+", " ", html.unescape(re.sub(r"(?s)<[^>]+>", " ", dom))))
PY
}

status=0
# check_page NAME FILE TEXT...: screenshot and DOM of FILE, which must show
# every TEXT.
check_page() {
    local name=$1 page=$html/$2
    shift 2
    [ -f "$page" ] || { echo "no page $page"; status=1; return; }
    timeout 120 chromium "${flags[@]}" --screenshot="$out/$name.png" "file://$page" \
        >"$out/$name.screenshot.log" 2>&1 || { cat "$out/$name.screenshot.log"; echo "chromium failed"; exit 1; }
    [ "$(head -c 8 "$out/$name.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
        || { echo "no PNG screenshot of $name"; exit 1; }
    timeout 120 chromium "${flags[@]}" --dump-dom "file://$page" >"$out/$name.dom.html" \
        2>"$out/$name.dump-dom.log" || { cat "$out/$name.dump-dom.log"; echo "chromium failed"; exit 1; }
    local text want
    text=$(rendered_text "$out/$name.dom.html")
    for want in "$@"; do
        if grep -qF -- "$want" <<< "$text"; then
            echo "found on $name: $want"
        else
            echo "MISSING from the rendered $name page: $want"
            status=1
        fi
    done
}

check_page main index.html "tev_core reference" \
    "Exceptions" "ExceptionBase" "InternalException" \
    "Vectors and matrices" "float4" "float4x4" \
    "Batch float4 kernels" "TransformSSE" "SupportsSSE" \
    "Half floats" "half" "FloatToHalf" \
    "Regions of the plane" "BoundingRect" "BoundingRegion" "IntegerRect" \
    "Logging" "LogManager" "FunctionLogger" \
    "Platform services" "SimpleTimer" "getNumberOfCores" \
    "Related Pages" "Modules"
check_page regions group__regions.html "Regions of the plane" \
    "TEV::BoundingRegionBase" "TEV::BoundingRect" "TEV::BoundingRegion" "TEV::IntegerRect" \
    "A closed axis-aligned rectangle that may be empty or reach infinity."
check_page BoundingRect classTEV_1_1BoundingRect.html "BoundingRect Class Reference" \
    "A closed axis-aligned rectangle that may be empty or reach infinity."

# The search: a page of our own holds the main page in a frame, types the
# query into its search box a key at a time, and writes what the results
# frame then shows into its own DOM, which Chromium dumps. Reading another
# file's frame needs --allow-file-access-from-files.
query=BoundingRe
cat >"$out/search.html" <<EOF
<!DOCTYPE html>
<html><body>
<pre id="report">no result yet</pre>
<iframe id="page" src="file://$html/index.html" width="1280" height="900"></iframe>
<script>
const report = document.getElementById("report");
const frame = document.getElementById("page");
let tries = 0;
// The page's script builds the search box after the page has loaded.
const start = () => {
  const doc = frame.contentDocument;
  const field = doc && doc.getElementById("MSearchField");
  if (!field) {
    if (++tries < 50) setTimeout(start, 100);
    else report.textContent = "no search field";
    return;
  }
  field.focus();
  const query = "$query";
  let typed = 0, waited = 0;
  const look = () => {
    const results = doc.getElementById("MSearchResults");
    const rdoc = results && results.contentDocument;
    const rows = rdoc ? Array.from(rdoc.querySelectorAll("div.SRResult"))
                          .filter(row => row.style.display === "block") : [];
    if (rows.length > 0) {
      report.textContent = "results: " + rows.map(row => {
        const symbol = row.querySelector(".SRSymbol");
        return symbol ? symbol.textContent : "?";
      }).join(", ");
    } else if (++waited < 50) {
      setTimeout(look, 100);
    } else {
      report.textContent = "no results for " + query;
    }
  };
  const typeNext = () => {
    if (typed === query.length) { setTimeout(look, 100); return; }
    const key = query[typed++];
    field.dispatchEvent(new KeyboardEvent("keydown", {key, bubbles: true}));
    field.value += key;
    field.dispatchEvent(new KeyboardEvent("keyup", {key, bubbles: true}));
    setTimeout(typeNext, 50);
  };
  typeNext();
};
frame.addEventListener("load", start);
</script>
</body></html>
EOF
timeout 120 chromium "${flags[@]}" --allow-file-access-from-files --virtual-time-budget=20000 \
    --dump-dom "file://$out/search.html" >"$out/search.dom.html" 2>"$out/search.log" \
    || { cat "$out/search.log"; echo "chromium failed"; exit 1; }
report=$(python3 - "$out/search.dom.html" <<'PY'
import html, re, sys
m = re.search(r'(?s)<pre id="report">(.*?)</pre>', open(sys.argv[1], encoding="utf-8").read())
print(html.unescape(m.group(1)) if m else "no report")
PY
)
echo "search for \"$query\": $report"
case $report in
    results:*BoundingRect*BoundingRegion* | results:*BoundingRegion*BoundingRect*) ;;
    *) echo "MISSING: search results for \"$query\" naming BoundingRect and BoundingRegion"; status=1 ;;
esac

echo "screenshots and DOMs: $out"
exit $status
