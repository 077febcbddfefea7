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
        # Another apt-get or dpkg may hold the package locks: wait for them
        # up to TEV_APT_LOCK_TIMEOUT seconds (default 600), and say so. apt
        # waits by itself for the dpkg lock only, not for the lists lock of
        # an update.
        local timeout=${TEV_APT_LOCK_TIMEOUT:-600} waited=0
        if tev_package_lock_held; then
            echo "Another package manager holds the dpkg or apt lock; waiting up to $timeout s for it"
            while tev_package_lock_held; do
                if [ $waited -ge "$timeout" ]; then
                    echo "The package lock is still held after $timeout s; try again later" >&2
                    exit 1
                fi
                sleep 5
                waited=$((waited + 5))
            done
        fi
        apt-get -o DPkg::Lock::Timeout="$timeout" update -qq
        apt-get -o DPkg::Lock::Timeout="$timeout" install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# tev_package_lock_held [LOCK...]: whether a process holds one of dpkg's
# and apt's locks (fcntl locks, asked about with F_GETLK without taking
# them). Answers no where python3 is not installed yet.
tev_package_lock_held() {
    [ $# -gt 0 ] || set -- /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
    command -v python3 >/dev/null || return 1
    python3 - "$@" <<'PY'
import fcntl, struct, sys
for path in sys.argv[1:]:
    try:
        with open(path, "rb") as f:
            # struct flock, with room for the padding the C layout adds.
            query = struct.pack("hhlli", fcntl.F_WRLCK, 0, 0, 0, 0) + bytes(16)
            if struct.unpack_from("h", fcntl.fcntl(f, fcntl.F_GETLK, query))[0] != fcntl.F_UNLCK:
                sys.exit(0)
    except OSError:
        pass
sys.exit(1)
PY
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
# page checks, Debian's python3 with pyelftools the binary checks.
TEV_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libboost-dev python3 python3-pyelftools)
