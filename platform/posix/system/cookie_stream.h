// A stdio stream over a function of ours, and dropping what a stream has buffered: glibc
// spells these fopencookie and __fpurge, the BSDs and macOS funopen and fpurge. Header-only,
// so that the recording fake uses the same split.
#ifndef PLATFORM_POSIX_SYSTEM_COOKIE_STREAM_H
#define PLATFORM_POSIX_SYSTEM_COOKIE_STREAM_H

#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

namespace platform {
namespace system {

// Reads at most `size` bytes into `buf`: the count, 0 at the end, -1 on an error.
using stream_reader = ssize_t (*)(char* buf, size_t size);
// Writes `size` bytes of `buf`: the count taken, -1 on an error.
using stream_writer = ssize_t (*)(const char* buf, size_t size);

namespace cookie_detail {
#if defined(__GLIBC__)
template <stream_reader read>
ssize_t read_cookie(void*, char* buf, size_t size) {
    return read(buf, size);
}
template <stream_writer write>
ssize_t write_cookie(void*, const char* buf, size_t size) {
    return write(buf, size);
}
#else
template <stream_reader read>
int read_cookie(void*, char* buf, int size) {
    return size <= 0 ? 0 : static_cast<int>(read(buf, static_cast<size_t>(size)));
}
template <stream_writer write>
int write_cookie(void*, const char* buf, int size) {
    return size <= 0 ? 0 : static_cast<int>(write(buf, static_cast<size_t>(size)));
}
#endif
}  // namespace cookie_detail

// A stream that reads through `read` (mode "r").
template <stream_reader read>
FILE* open_reading_stream() {
#if defined(__GLIBC__)
    cookie_io_functions_t io;
    memset(&io, 0, sizeof io);
    io.read = cookie_detail::read_cookie<read>;
    return fopencookie(nullptr, "r", io);
#else
    return funopen(nullptr, cookie_detail::read_cookie<read>, nullptr, nullptr, nullptr);
#endif
}

// A stream that writes through `write` (mode "w").
template <stream_writer write>
FILE* open_writing_stream() {
#if defined(__GLIBC__)
    cookie_io_functions_t io;
    memset(&io, 0, sizeof io);
    io.write = cookie_detail::write_cookie<write>;
    return fopencookie(nullptr, "w", io);
#else
    return funopen(nullptr, nullptr, cookie_detail::write_cookie<write>, nullptr, nullptr);
#endif
}

// Drops what `stream` has buffered and not yet handed out (or not yet written).
inline void purge_stream(FILE* stream) {
#if defined(__GLIBC__)
    __fpurge(stream);
#else
    fpurge(stream);
#endif
}

}  // namespace system
}  // namespace platform

#endif
