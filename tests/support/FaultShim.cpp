// A library the command tests preload into the command to give it faults that a test cannot
// otherwise arrange, each chosen by an environment variable:
//   QUILLFEN_FAULT_NO_TMPFILE  the file system offers no unnamed files (O_TMPFILE fails with
//                              EOPNOTSUPP), so output files take a hidden temporary name;
//   QUILLFEN_FAULT_DISK_FULL   the disk has no room left for a file to grow: reserving room
//                              and copying between files fail with ENOSPC;
//   QUILLFEN_FAULT_SLOW_DISK   copying between files is slow: 64 KiB a call, each taking the
//                              variable's value in microseconds, so that copies made at once
//                              overlap, and one overtakes another.
// Its own definitions of open and the like replace the C library's inline checking ones.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

bool fault(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && *value != '0';
}

template <typename F> F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The mode argument of an open call that creates a file.
mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

bool refused(int flags) {
    if ((flags & O_TMPFILE) != O_TMPFILE || !fault("QUILLFEN_FAULT_NO_TMPFILE")) return false;
    errno = EOPNOTSUPP;
    return true;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return refused(flags) ? -1 : next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return refused(flags) ? -1 : next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return refused(flags)
               ? -1
               : next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    if (fault("QUILLFEN_FAULT_DISK_FULL")) {
        errno = ENOSPC;
        return -1;
    }
    return next<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off_t offset, off_t length) {
    return fallocate(fd, mode, offset, length);
}

ssize_t sendfile(int to, int from, off_t* offset, size_t count) {
    if (fault("QUILLFEN_FAULT_DISK_FULL")) {
        errno = ENOSPC;
        return -1;
    }
    if (fault("QUILLFEN_FAULT_SLOW_DISK")) {
        usleep(useconds_t(std::atoi(std::getenv("QUILLFEN_FAULT_SLOW_DISK"))));
        count = count < 65536 ? count : 65536;
    }
    return next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile")(to, from, offset, count);
}

ssize_t sendfile64(int to, int from, off_t* offset, size_t count) {
    return sendfile(to, from, offset, count);
}

} // extern "C"
