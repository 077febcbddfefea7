# SPDX-License-Identifier: Apache-2.0
# Shared by add-spdx.sh and check-spdx.sh: which tracked files are sources and
# how each kind writes a comment.

TEV_SPDX_ID="SPDX-License-Identifier: Apache-2.0"

# tev_spdx_style PATH: prints the comment style of a source file (slash, hash,
# block), or nothing for files that take no licence line: data, JSON (which
# has no comments), Markdown, the licence itself, seed corpora.
tev_spdx_style() {
    local path=$1
    case "$path" in
        fuzz/corpus/*|LICENSE|*.md|*.json|*.abi|debian/*.symbols|debian/changelog|debian/copyright) return 0 ;;
        debian/compat|debian/source/format|debian/*.install|debian/*.lintian-overrides) return 0 ;;
        *.h|*.hpp|*.cpp|*.cc|*.inc) echo slash ;;
        CMakeLists.txt|*/CMakeLists.txt|*.cmake|*.cmake.in|*.pc.in) echo hash ;;
        *.sh|*.py|.ci/*|debian/rules|Doxyfile|*/Doxyfile|Doxyfile.in|*/Doxyfile.in) echo hash ;;
        .clang-format|.clang-tidy|.editorconfig|.gitattributes|.gitignore) echo hash ;;
        *.map) echo block ;;
        *)
            # Executable scripts without an extension.
            if head -c 2 "$path" 2>/dev/null | grep -q '^#!'; then echo hash; fi ;;
    esac
}

# tev_spdx_line STYLE: the licence line in that comment style.
tev_spdx_line() {
    case "$1" in
        slash) echo "// $TEV_SPDX_ID" ;;
        hash)  echo "# $TEV_SPDX_ID" ;;
        block) echo "/* $TEV_SPDX_ID */" ;;
    esac
}

# tev_spdx_has_line PATH: true when one of the first three lines carries the
# identifier (a shebang, and a coding line of a script, may come first).
tev_spdx_has_line() {
    head -n 3 "$1" | grep -q "$TEV_SPDX_ID"
}

# tev_spdx_sources: every tracked source file with its style, "STYLE PATH"
# per line. Tracked files only, so build trees and scratch files never count.
tev_spdx_sources() {
    local path style
    git -C "$TEV_ROOT" ls-files -z | while IFS= read -r -d '' path; do
        [ -f "$TEV_ROOT/$path" ] || continue
        style=$(cd "$TEV_ROOT" && tev_spdx_style "$path")
        [ -n "$style" ] && printf '%s %s\n' "$style" "$path"
    done
}
