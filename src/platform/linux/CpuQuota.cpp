// SPDX-License-Identifier: Apache-2.0
#include "platform/linux/CpuQuota.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace TEV::detail {

namespace {

// The whole of a small file, or false when it cannot be opened. /proc and
// /sys files report no size, so it is read in chunks.
bool readFile(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return false;
    text.clear();
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    return true;
}

// A decimal number of digits only, starting at text[at]; at moves past it.
bool readNumber(const char* text, std::size_t& at, std::uint64_t& value) {
    const std::size_t start = at;
    value = 0;
    while (text[at] >= '0' && text[at] <= '9') {
        if (value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + std::uint64_t(text[at] - '0');
        ++at;
    }
    return at > start;
}

bool onlySpaceFrom(const char* text, std::size_t at) {
    for (; text[at] != '\0'; ++at)
        if (text[at] != '\n' && text[at] != ' ' && text[at] != '\t') return false;
    return true;
}

int quotaOverPeriod(std::uint64_t quota, std::uint64_t period) {
    if (quota == 0 || period == 0) return 0;
    const std::uint64_t processors = quota / period + (quota % period != 0 ? 1 : 0);
    return processors > std::uint64_t(INT_MAX) ? INT_MAX : int(processors);
}

// A whole text holding one number and nothing but white space around it.
bool readSoleNumber(const char* text, std::uint64_t& value) {
    std::size_t at = 0;
    while (text[at] == ' ' || text[at] == '\t')
        ++at;
    return readNumber(text, at, value) && onlySpaceFrom(text, at);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool hasItem(const std::string& list, const char* item) {
    for (const std::string& part : split(list, ','))
        if (part == item) return true;
    return false;
}

// Mount points in mountinfo write space, tab, newline and backslash as \ooo.
bool isOctal(char c, char highest) { return c >= '0' && c <= highest; }

std::string unescapeOctal(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1], '3') && isOctal(field[i + 2], '7') &&
            isOctal(field[i + 3], '7')) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// One cgroup file system mounted somewhere: v2, or v1 with the cpu
// controller.
struct Mount {
    bool v2;
    std::string root;  // the cgroup that the mount point shows
    std::string point; // where it is mounted
};

std::vector<Mount> cgroupMounts(const std::string& root) {
    std::vector<Mount> mounts;
    std::string text;
    if (!readFile(root + "/proc/self/mountinfo", text)) {
        mounts.push_back({true, "/", "/sys/fs/cgroup"});
        mounts.push_back({true, "/", "/sys/fs/cgroup/unified"});
        mounts.push_back({false, "/", "/sys/fs/cgroup/cpu"});
        mounts.push_back({false, "/", "/sys/fs/cgroup/cpu,cpuacct"});
        return mounts;
    }
    // id parent major:minor root point options [optional...] - type source super-options
    for (const std::string& line : split(text, '\n')) {
        const std::vector<std::string> fields = split(line, ' ');
        std::size_t dash = 0;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (dash < 5 || dash + 1 >= fields.size()) continue;
        const std::string& type = fields[dash + 1];
        if (type == "cgroup2")
            mounts.push_back({true, unescapeOctal(fields[3]), unescapeOctal(fields[4])});
        else if (type == "cgroup" && dash + 3 < fields.size() && hasItem(fields[dash + 3], "cpu"))
            mounts.push_back({false, unescapeOctal(fields[3]), unescapeOctal(fields[4])});
    }
    return mounts;
}

// The folder of a cgroup path under a mount that shows mountRoot: the mount
// point when the path lies outside what the mount shows (a cgroup namespace
// seen from outside).
std::string cgroupFolder(const Mount& mount, const std::string& path) {
    if (mount.root == "/") return mount.point + (path == "/" ? "" : path);
    if (path.compare(0, mount.root.size(), mount.root) == 0 &&
        (path.size() == mount.root.size() || path[mount.root.size()] == '/'))
        return mount.point + path.substr(mount.root.size());
    return mount.point;
}

int quotaOfFolder(const std::string& folder, bool v2) {
    std::string quota, period;
    if (v2) return readFile(folder + "/cpu.max", quota) ? processorsFromCpuMax(quota.c_str()) : 0;
    if (!readFile(folder + "/cpu.cfs_quota_us", quota) || !readFile(folder + "/cpu.cfs_period_us", period)) return 0;
    return processorsFromCfsQuota(quota.c_str(), period.c_str());
}

int tighter(int a, int b) { return a == 0 ? b : b == 0 ? a : (a < b ? a : b); }

// The tightest quota of a cgroup folder and of each folder above it, up to
// the mount point: a parent's quota limits all its children.
int quotaUpTo(const std::string& mountPoint, std::string folder, bool v2) {
    int limit = 0;
    for (;;) {
        limit = tighter(limit, quotaOfFolder(folder, v2));
        if (folder.size() <= mountPoint.size()) return limit;
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash < mountPoint.size()) return limit;
        folder.erase(slash);
    }
}

} // namespace

int processorsFromCpuMax(const char* text) noexcept {
    std::size_t at = 0;
    std::uint64_t quota = 0, period = 0;
    if (!readNumber(text, at, quota) || text[at] != ' ') return 0; // "max" or malformed
    ++at;
    if (!readNumber(text, at, period) || !onlySpaceFrom(text, at)) return 0;
    return quotaOverPeriod(quota, period);
}

int processorsFromCfsQuota(const char* quota, const char* period) noexcept {
    std::uint64_t q = 0, p = 0;
    if (!readSoleNumber(quota, q) || !readSoleNumber(period, p)) return 0; // -1: no quota
    return quotaOverPeriod(q, p);
}

int cgroupCpuLimit(const char* root) noexcept {
    try {
        const std::string base = root;
        std::string v2Path, v1Path;
        bool haveV2 = false, haveV1 = false;
        std::string text;
        if (readFile(base + "/proc/self/cgroup", text)) {
            // hierarchy-id:controllers:path; v2 is "0::path".
            for (const std::string& line : split(text, '\n')) {
                const std::size_t first = line.find(':');
                const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
                if (second == std::string::npos) continue;
                const std::string controllers = line.substr(first + 1, second - first - 1);
                const std::string path = line.substr(second + 1);
                if (line.compare(0, first, "0") == 0 && controllers.empty()) {
                    v2Path = path;
                    haveV2 = true;
                } else if (hasItem(controllers, "cpu")) {
                    v1Path = path;
                    haveV1 = true;
                }
            }
        } else {
            v2Path = v1Path = "/";
            haveV2 = haveV1 = true;
        }
        int limit = 0;
        for (const Mount& mount : cgroupMounts(base)) {
            if (mount.v2 ? !haveV2 : !haveV1) continue;
            const std::string point = base + mount.point;
            std::string folder = cgroupFolder(Mount{mount.v2, mount.root, point}, mount.v2 ? v2Path : v1Path);
            limit = tighter(limit, quotaUpTo(point, folder, mount.v2));
        }
        return limit;
    } catch (...) {
        return 0; // no memory for the paths: no quota known
    }
}

} // namespace TEV::detail
