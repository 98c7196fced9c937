// Built into every program of a tree under AddressSanitizer (see the top
// CMakeLists.txt): what its leak check leaves out, so that every program, a
// child started with an environment of its own as well, checks alike.

// Memory that libraries keep until the process ends, theirs, not ours:
// fontconfig's caches of the fonts that Tk and the PDF reader look up, and
// the audio library's state with its D-Bus connection, which it frees only
// when the whole library is shut down (the player shuts down its audio part).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libSDL2-2.0.so\n"
         "leak:libdbus-1.so\n";
}
