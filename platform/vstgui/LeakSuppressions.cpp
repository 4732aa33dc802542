// cairo keeps the font faces it has looked up through fontconfig for the life of the process;
// LeakSanitizer reports that cache at exit. Only sanitizer builds call this hook.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
