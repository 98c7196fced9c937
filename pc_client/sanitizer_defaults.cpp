// Built into every program of a tree under AddressSanitizer (see the top
// CMakeLists.txt): what its leak check leaves out, so that every program, a
// child started with an environment of its own as well, checks alike.

// Memory that fontconfig keeps until the process ends: its caches of the
// fonts that Tk and the PDF reader look up. It is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
