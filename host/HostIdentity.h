// The host's own identity: the main bundle a plug-in sees when it asks which application
// hosts it (its bundle identifier and version).
#pragma once

#include <string>

namespace quillfen::host {

// Makes the bundle folder at path the process's main bundle. False with a message when it
// cannot be read.
bool adoptHostIdentity(const std::string& path, std::string& error);
// Our own identity bundle, beside the executable.
std::string defaultHostIdentityPath();
// Forgets the main bundle: the process then has no identity.
void dropHostIdentity();

} // namespace quillfen::host
