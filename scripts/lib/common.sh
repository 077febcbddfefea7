# SPDX-License-Identifier: Apache-2.0
# Shared by the set-up scripts: the repository root and package installation.

TEV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TEV_JOBS=${TEV_JOBS:-$(nproc 2>/dev/null || echo 2)}

# tev_require_packages PKG...: installs the Debian packages that are missing.
# As root it uses apt-get; otherwise it prints the exact command and fails.
tev_require_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        # apt waits for another apt-get or dpkg by itself, and says so each
        # second, up to TEV_APT_LOCK_TIMEOUT seconds. It would not wait for
        # the lists lock of another update, so the lists are refreshed only
        # when the install cannot do without it (no lists yet, or old ones).
        local apt=(apt-get -o DPkg::Lock::Timeout="${TEV_APT_LOCK_TIMEOUT:-600}" -y -q --no-install-recommends)
        "${apt[@]}" install "${missing[@]}" ||
            { echo "Refreshing the package lists"; "${apt[@]}" -qq update && "${apt[@]}" install "${missing[@]}"; }
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# tev_require_architecture ARCH: enables a foreign Debian architecture, so
# that its packages (PKG:ARCH) can be installed.
tev_require_architecture() {
    dpkg --print-foreign-architectures | grep -qx "$1" && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Adding the $1 architecture"
        dpkg --add-architecture "$1"
    else
        echo "The $1 architecture is missing. Add it with:" >&2
        echo "  sudo dpkg --add-architecture $1" >&2
        exit 1
    fi
}

# The packages every build of the library needs; python3 runs the source and
# page checks, and Debian's with pyelftools the binary checks.
TEV_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libboost-dev python3 python3-pyelftools)
