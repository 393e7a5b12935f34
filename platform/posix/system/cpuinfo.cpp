#include "system/cpuinfo.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>

namespace platform {
namespace system {
namespace {

// "key<blanks>: value" lines up to the end of the first processor's block, the first blank
// line after a field; keys with their trailing blanks taken off.
std::map<std::string, std::string> first_block(const std::string& text) {
    std::map<std::string, std::string> fields;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            if (!fields.empty()) {
                break;
            }
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        size_t key_end = colon;
        while (key_end > 0 && (line[key_end - 1] == ' ' || line[key_end - 1] == '\t')) {
            --key_end;
        }
        size_t value_at = line.find_first_not_of(" \t", colon + 1);
        std::string value = value_at == std::string::npos ? "" : line.substr(value_at);
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.pop_back();
        }
        fields.emplace(line.substr(0, key_end), value);
    }
    return fields;
}

// A number as the kernel prints these fields: hexadecimal with 0x, or decimal; the whole
// value, at most `max`.
bool number(const std::map<std::string, std::string>& fields, const char* key,
            unsigned long long max, unsigned long long* out) {
    const auto it = fields.find(key);
    if (it == fields.end() || it->second.empty() || it->second[0] == '-') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(it->second.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max) {
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

processor_id processor_id_from_cpuinfo(const std::string& text) {
    processor_id id = {PROCESSOR_ID_NONE, {0, 0, 0, 0}, 0, 0};
    const auto fields = first_block(text);
    unsigned long long implementer = 0;
    if (number(fields, "CPU implementer", 0xFF, &implementer)) {
        unsigned long long variant = 0, part = 0, revision = 0;
        number(fields, "CPU variant", 0xF, &variant);
        number(fields, "CPU part", 0xFFF, &part);
        number(fields, "CPU revision", 0xF, &revision);
        id.source = PROCESSOR_ID_MIDR;
        id.midr = implementer << 24 | variant << 20 | part << 4 | revision;
        return id;
    }
    unsigned long long mvendorid = 0;
    if (number(fields, "mvendorid", ~0ull, &mvendorid)) {
        id.source = PROCESSOR_ID_MVENDORID;
        id.mvendorid = mvendorid;
    }
    return id;
}

std::string read_cpuinfo() {
    // The first processor's block comes first; a machine of many processors has a long file.
    static const size_t enough = 64 * 1024;
    std::string text;
    const int fd = open("/proc/cpuinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buf[4096];
    while (text.size() < enough) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

}  // namespace system
}  // namespace platform
