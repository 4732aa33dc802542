/*
 * Checks that a file is a complete ELF shared object of this process's class before it is loaded,
 * reading only its headers with pread. Each offset and length the headers give is tested against
 * the file size with within. The first failure closes the file and returns a message.
 */
#include "host/ModuleFile.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quillfen::host {
namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

// Whether [offset, offset + bytes) lies within a file of size bytes, without overflow.
bool within(uint64_t offset, uint64_t bytes, uint64_t size) {
    // Comparing against size - offset avoids a wrapping sum: offset 10 with 5 bytes in a 12-byte
    // file fails, since 5 exceeds 2.
    return offset <= size && bytes <= size - offset;
}

} // namespace

bool checkModuleFile(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = path + ": cannot be read (" + std::strerror(errno) + ")";
        if (fd >= 0) close(fd);
        return false;
    }
    const auto damaged = [&](const std::string& why) {
        error = path + ": is damaged (" + why + "); install it again";
        close(fd);
        return false;
    };
    const uint64_t size = uint64_t(st.st_size);
    Header h{};
    if (!S_ISREG(st.st_mode)) return damaged("not a file");
    if (pread(fd, &h, sizeof h, 0) != ssize_t(sizeof h) ||
        std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0)
        return damaged("not a shared object: no ELF header");
    // The class must match the pointer width, and the entry size must match ProgramHeader, so the
    // array read below lays out correctly.
    if (h.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        h.e_phentsize != sizeof(ProgramHeader))
        return damaged("an ELF file of another class");
    if (!within(h.e_phoff, uint64_t(h.e_phnum) * sizeof(ProgramHeader), size))
        return damaged("cut short: " + std::to_string(size) + " bytes, its program headers end " +
                       "past them");
    // The count was bounded by the file size above, so this vector is no larger than the file.
    std::vector<ProgramHeader> segments(h.e_phnum);
    const ssize_t bytes = ssize_t(segments.size() * sizeof(ProgramHeader));
    if (pread(fd, segments.data(), size_t(bytes), off_t(h.e_phoff)) != bytes)
        return damaged("its program headers cannot be read");
    for (const ProgramHeader& p : segments)
        if (p.p_type == PT_LOAD && !within(p.p_offset, p.p_filesz, size))
            return damaged("cut short: " + std::to_string(size) + " bytes, its segments need " +
                           std::to_string(p.p_offset + p.p_filesz));
    // An e_shoff of 0 means there are no section headers, so nothing is checked.
    if (h.e_shoff != 0 && !within(h.e_shoff, uint64_t(h.e_shnum) * h.e_shentsize, size))
        return damaged("cut short: " + std::to_string(size) + " bytes, its section headers end " +
                       "past them");
    close(fd);
    return true;
}

} // namespace quillfen::host
