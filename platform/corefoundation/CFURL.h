// File URLs: a file-system path and whether it names a folder.
//
// Only local paths are supported. A path is kept as the bytes given (UTF-8 on this system)
// with repeated slashes folded into one; a folder URL's path ends in a slash. Relative paths
// stay relative and are resolved against the working folder when the file system is used.
#pragma once

#include "platform/corefoundation/CFBase.h"

typedef const struct __CFURL* CFURLRef;

// Null for an empty path.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory);

// Writes the path, without a folder's trailing slash, and a terminator. False when it does not
// fit into maxBufLen bytes.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxBufLen);

// The folder that holds url, as a folder URL: /a/b/c gives /a/b/, /a gives /, and the root
// stays the root. A relative path with one component gives ./ (or ../ above . and ..).
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef alloc, CFURLRef url);
