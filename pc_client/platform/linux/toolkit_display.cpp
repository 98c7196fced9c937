#include "platform/toolkit_display.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>
#include <dlfcn.h>

#include <mutex>

namespace pelbo::platform {

void prepare_toolkit_display(void* display) {
  if (display == nullptr) return;
  int event_base = 0, error_base = 0;
  XRenderQueryExtension(static_cast<Display*>(display), &event_base, &error_base);
}

namespace {

// Held around every call into the font library and every closing connection.
std::recursive_mutex& font_library_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// The library's own function of that name, found once (the next definition
// after this program's).
template <class F>
F* library_function(F*, const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

}  // namespace pelbo::platform

// The entry points the toolkit uses that reach the font library's shared
// records, each the library's own under the lock. The toolkit finds these
// first, as a program's own definitions come before a library's.
#define PELBO_UNDER_FONT_LOCK(name, ...)                                                      \
  static auto* const real = pelbo::platform::library_function(&name, #name);              \
  std::lock_guard<std::recursive_mutex> held(pelbo::platform::font_library_lock());         \
  return real(__VA_ARGS__)

extern "C" {

int XCloseDisplay(Display* display) { PELBO_UNDER_FONT_LOCK(XCloseDisplay, display); }

XftFont* XftFontOpenPattern(Display* display, FcPattern* pattern) {
  PELBO_UNDER_FONT_LOCK(XftFontOpenPattern, display, pattern);
}

FcPattern* XftFontMatch(Display* display, int screen, const FcPattern* pattern, FcResult* result) {
  PELBO_UNDER_FONT_LOCK(XftFontMatch, display, screen, pattern, result);
}

void XftFontClose(Display* display, XftFont* font) { PELBO_UNDER_FONT_LOCK(XftFontClose, display, font); }

void XftDefaultSubstitute(Display* display, int screen, FcPattern* pattern) {
  PELBO_UNDER_FONT_LOCK(XftDefaultSubstitute, display, screen, pattern);
}

FT_UInt XftCharIndex(Display* display, XftFont* font, FcChar32 ucs4) {
  PELBO_UNDER_FONT_LOCK(XftCharIndex, display, font, ucs4);
}

void XftGlyphExtents(Display* display, XftFont* font, const FT_UInt* glyphs, int count, XGlyphInfo* extents) {
  PELBO_UNDER_FONT_LOCK(XftGlyphExtents, display, font, glyphs, count, extents);
}

void XftTextExtents32(Display* display, XftFont* font, const FcChar32* text, int length, XGlyphInfo* extents) {
  PELBO_UNDER_FONT_LOCK(XftTextExtents32, display, font, text, length, extents);
}

XftDraw* XftDrawCreate(Display* display, Drawable drawable, Visual* visual, Colormap colormap) {
  PELBO_UNDER_FONT_LOCK(XftDrawCreate, display, drawable, visual, colormap);
}

void XftDrawChange(XftDraw* draw, Drawable drawable) { PELBO_UNDER_FONT_LOCK(XftDrawChange, draw, drawable); }

void XftDrawDestroy(XftDraw* draw) { PELBO_UNDER_FONT_LOCK(XftDrawDestroy, draw); }

Bool XftDrawSetClip(XftDraw* draw, Region region) { PELBO_UNDER_FONT_LOCK(XftDrawSetClip, draw, region); }

void XftDrawGlyphFontSpec(XftDraw* draw, const XftColor* color, const XftGlyphFontSpec* glyphs, int count) {
  PELBO_UNDER_FONT_LOCK(XftDrawGlyphFontSpec, draw, color, glyphs, count);
}

}  // extern "C"
