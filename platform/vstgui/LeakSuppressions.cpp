// cairo keeps the font faces it has looked up through fontconfig for the life of the process;
// LeakSanitizer would report that cache at exit. Linked into every program that draws text
// (the command, the bitmap tool, the drawing tests, and those that open editors); only sanitizer
// builds call this hook.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
