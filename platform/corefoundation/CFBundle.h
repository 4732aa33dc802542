// Bundles: folders laid out as on the Mac, Contents/Info.plist describing the bundle and
// Contents/Resources/ holding its files.
//
// Creating a bundle and looking up resources touch the file system: any thread but the render
// thread. A bundle never changes once created.
#pragma once

#include "platform/corefoundation/CFDictionary.h"
#include "platform/corefoundation/CFURL.h"

typedef struct __CFBundle* CFBundleRef;

extern const CFStringRef kCFBundleIdentifierKey; // "CFBundleIdentifier"
extern const CFStringRef kCFBundleVersionKey;    // "CFBundleVersion"
extern const CFStringRef kCFBundleNameKey;       // "CFBundleName"
extern const CFStringRef kCFBundleExecutableKey; // "CFBundleExecutable"

// Opens the bundle in the folder bundleURL and reads its Contents/Info.plist (a bundle without
// one has an empty information dictionary). Null when the folder does not exist or the
// Info.plist is unreadable or not a dictionary.
CFBundleRef CFBundleCreate(CFAllocatorRef alloc, CFURLRef bundleURL);

// The bundle that stands for this process, or null: a Linux process has none of its own until
// it is given one with CFBundleSetMainBundle. Not retained for the caller.
CFBundleRef CFBundleGetMainBundle();
// Makes bundle (null allowed) the process's main bundle, retaining it and releasing the one
// before. Set it before other threads ask for it.
void CFBundleSetMainBundle(CFBundleRef bundle);

// The information dictionary; not retained for the caller, lives as long as the bundle.
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
// The value for key in the information dictionary, or null; not retained for the caller.
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
// The CFBundleIdentifier string, or null when there is none or it is not a string.
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);

// The file Contents/Resources/[subDirName/]resourceName[.resourceType] (a leading '.' of the
// type is optional), or null when there is no such file. A name or folder that would lead out
// of the resources ("..", an absolute path) finds nothing.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                 CFStringRef resourceType, CFStringRef subDirName);
