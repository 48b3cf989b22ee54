// Linked into every executable of the sanitizer build only. AddressSanitizer
// records where each block was allocated by following frame pointers, which
// the system's libraries (Qt, GLib, glibc) are built without: the walk stops,
// or goes astray, at the first of their frames. Unwinding from the debugging
// information instead gives the whole stack, with the names of the libraries'
// functions on it, which tests/lsan.supp matches to suppress a library's own
// leak and nothing else. Options given in ASAN_OPTIONS still take precedence:
// the end-to-end tests keep only the nearest frames (tests/CMakeLists.txt).
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
