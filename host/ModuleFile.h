// A shared object checked before it is loaded. The loader maps a module's segments as its
// headers describe them: a file cut short (a copy interrupted, a full disk) is mapped past its
// end, and the process dies of SIGBUS inside dlopen with no word of which file it was. Any
// thread.
#pragma once

#include <string>

namespace quillfen::host {

// Whether the file at path is a whole ELF shared object of this machine's class: its header,
// program headers, every loaded segment and its section headers lie within the file. False
// with a one-line message naming the file and what is wrong with it.
bool checkModuleFile(const std::string& path, std::string& error);

} // namespace quillfen::host
