#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check-docs-browser.sh [HTML_DIR]: what only a browser shows of the API
# reference, in headless Chromium: the main page with the menu its scripts
# build and its table of families, a group page with its members, and a
# query typed into the search box bringing results. What
# the pages say is doxygen's and the sources' (check-docs.sh). Screenshots
# and the DOMs as the browser built them land beside HTML_DIR. The profile
# lives in the build tree and every background service that would reach the
# network is off.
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

# chromium_dom NAME URL [FLAG...]: the DOM as Chromium built it, in $out/NAME.dom.html.
chromium_dom() {
    local name=$1 url=$2
    shift 2
    timeout 120 chromium "${flags[@]}" "$@" --dump-dom "$url" >"$out/$name.dom.html" 2>"$out/$name.log" \
        || { cat "$out/$name.log"; echo "chromium failed on $url"; exit 1; }
}

status=0
# check_page NAME FILE TEXT...: FILE as the browser builds it must hold every TEXT.
check_page() {
    local name=$1 page=$html/$2 want
    shift 2
    [ -f "$page" ] || { echo "no page $page"; status=1; return; }
    timeout 120 chromium "${flags[@]}" --screenshot="$out/$name.png" "file://$page" >/dev/null 2>&1 || true
    chromium_dom "$name" "file://$page"
    for want in "$@"; do
        if grep -qF -- "$want" "$out/$name.dom.html"; then
            echo "found on $name: $want"
        else
            echo "MISSING from the $name page as the browser built it: $want"
            status=1
        fi
    done
}

# The menu's tabs exist only once its script has run.
check_page main index.html "tev_core reference" "Related Pages" "Modules" \
    'href="group__exceptions.html"' 'href="group__regions.html"' 'href="group__logging.html"'
check_page regions group__regions.html "Regions of the plane" \
    "TEV::BoundingRect" "TEV::BoundingRegion" "TEV::IntegerRect"

# The search: a page of our own holds the main page in a frame, types the
# query into its search box and writes what the results frame then shows
# into its own DOM, which Chromium dumps. Reading another file's frame needs
# --allow-file-access-from-files.
query=BoundingRe
cat >"$out/search.html" <<EOF
<!DOCTYPE html>
<html><body>
<pre id="report">no result yet</pre>
<iframe id="page" src="file://$html/index.html" width="1280" height="900"></iframe>
<script>
const report = document.getElementById("report");
const frame = document.getElementById("page");
let waited = 0, typed = false;
// The page's script builds the search box after the page has loaded, and
// searches when a key is released in it.
const step = () => {
  const doc = frame.contentDocument;
  const field = doc && doc.getElementById("MSearchField");
  if (field && !typed) {
    field.focus();
    field.value = "$query";
    field.dispatchEvent(new KeyboardEvent("keyup", {key: "e", bubbles: true}));
    typed = true;
  }
  const results = doc && doc.getElementById("MSearchResults");
  const rows = Array.from(results?.contentDocument?.querySelectorAll("div.SRResult") ?? [])
                    .filter(row => row.style.display === "block");
  if (rows.length > 0) {
    report.textContent = "results: " + rows.map(row => row.querySelector(".SRSymbol")?.textContent).join(", ");
  } else if (++waited < 100) {
    setTimeout(step, 100);
  } else {
    report.textContent = typed ? "no results for $query" : "no search field";
  }
};
frame.addEventListener("load", step);
</script>
</body></html>
EOF
chromium_dom search "file://$out/search.html" --allow-file-access-from-files --virtual-time-budget=20000
report=$(sed -n 's|.*<pre id="report">\(.*\)</pre>.*|\1|p' "$out/search.dom.html")
echo "search for \"$query\": $report"
case $report in
    results:*BoundingRect*BoundingRegion* | results:*BoundingRegion*BoundingRect*) ;;
    *) echo "MISSING: search results for \"$query\" naming BoundingRect and BoundingRegion"; status=1 ;;
esac

echo "screenshots and DOMs: $out"
exit $status
