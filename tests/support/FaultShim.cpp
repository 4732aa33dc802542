// A library the command tests preload into the command to give it faults that a test cannot
// otherwise arrange, each chosen by an environment variable:
//   QUILLFEN_FAULT_NO_TMPFILE  the file system offers no unnamed files (O_TMPFILE fails with
//                              EOPNOTSUPP), so output files take a hidden temporary name;
//   QUILLFEN_FAULT_DISK_FULL   the disk has no room left for a file to grow: reserving room
//                              and copying between files fail with ENOSPC;
//   QUILLFEN_FAULT_SLOW_DISK   copying between files is slow: 64 KiB a call, each taking the
//                              variable's value in microseconds, so that copies made at once
//                              overlap, and one overtakes another.
//   QUILLFEN_FAULT_THREADS     only this many threads start (0 and up); each one after is
//                              refused with EAGAIN, as under a process limit (ulimit -u);
//   QUILLFEN_FAULT_MEMORY      every allocation of this many bytes or more is refused (malloc
//                              and its kin return null with ENOMEM, anonymous mappings fail),
//                              as under an address-space limit (ulimit -v).
// Its own definitions of open and the like replace the C library's inline checking ones.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

// The C library's own allocator, reached without dlsym (which itself allocates).
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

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

// Whether an allocation of bytes is refused; errno says so when it is.
[[maybe_unused]] bool memoryRefused(size_t bytes) {
    const char* limit = std::getenv("QUILLFEN_FAULT_MEMORY");
    if (!limit || !*limit || bytes < size_t(std::strtoull(limit, nullptr, 10))) return false;
    errno = ENOMEM;
    return true;
}

std::atomic<long> threadsStarted{0};

} // namespace

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
    const char* allowed = std::getenv("QUILLFEN_FAULT_THREADS");
    if (allowed && *allowed && threadsStarted.fetch_add(1) >= std::atol(allowed)) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    return next<Create>("pthread_create")(thread, attributes, start, argument);
}

// Under a sanitizer its own allocator and mappings serve the program (and the thread
// sanitizer's start-up maps memory before this library could look anything up): there the
// fault library leaves allocation and mapping alone.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void* malloc(size_t bytes) {
    return memoryRefused(bytes) ? nullptr : __libc_malloc(bytes);
}

void* calloc(size_t count, size_t size) {
    const size_t bytes = size && count > SIZE_MAX / size ? SIZE_MAX : count * size;
    return memoryRefused(bytes) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* p, size_t bytes) {
    return memoryRefused(bytes) ? nullptr : __libc_realloc(p, bytes);
}

void* memalign(size_t alignment, size_t bytes) {
    return memoryRefused(bytes) ? nullptr : __libc_memalign(alignment, bytes);
}

void* aligned_alloc(size_t alignment, size_t bytes) {
    return memalign(alignment, bytes);
}

int posix_memalign(void** p, size_t alignment, size_t bytes) {
    if (memoryRefused(bytes)) return ENOMEM;
    *p = __libc_memalign(alignment, bytes);
    return *p ? 0 : ENOMEM;
}

void* mmap(void* at, size_t bytes, int protection, int flags, int fd, off_t offset) {
    if ((flags & MAP_ANONYMOUS) && memoryRefused(bytes)) return MAP_FAILED;
    using Map = void* (*)(void*, size_t, int, int, int, off_t);
    return next<Map>("mmap")(at, bytes, protection, flags, fd, offset);
}

void* mmap64(void* at, size_t bytes, int protection, int flags, int fd, off_t offset) {
    return mmap(at, bytes, protection, flags, fd, offset);
}
#endif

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
