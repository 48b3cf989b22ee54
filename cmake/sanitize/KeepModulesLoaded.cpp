// Linked into every executable of the sanitizer build only. A library that the
// program loads at run time (a Qt plugin, and what a plugin loads in turn: Mesa,
// an input method, a platform theme) is normally unloaded before the leak
// report, whose stacks then say "<unknown module>" where that library's code
// was. With dlclose a no-op, every library stays mapped until the report, so
// its frames name it and its functions, which tests/lsan.supp can match.
extern "C" int dlclose(void*)
{
    return 0;
}
