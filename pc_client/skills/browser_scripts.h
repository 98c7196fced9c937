// The page scripts of browser control: fixed texts that run inside a web
// page through the DevTools evaluate command. Values reach them only as
// JSON literals (the parameters a0, a1, ...), never spliced in as code.
#pragma once

namespace pelbo::browser_control {

// Shared functions put before each script: norm, visible, labelOf, shown, resolve.
extern const char* const JS_PRELUDE;
// a0 selector (may be empty): the root's title, address, text length and first 30,000 characters.
extern const char* const JS_READ;
// a0 selector, a1 scroll flag: the element's facts.
extern const char* const JS_FIND;
// a0 selector, a1 text: chooses a dropdown option, or focuses and selects the field.
extern const char* const JS_PREPARE_FILL;
// a0 selector: where the focus is.
extern const char* const JS_CHECK_FOCUS;
// a0 selector, a1 text: the field holds exactly the text.
extern const char* const JS_VERIFY_FILL;
// a0 selector, a1 text: sets the text past any setter the page installed.
extern const char* const JS_FORCE_FILL;
// a0 selector: the element's own click.
extern const char* const JS_CLICK_FALLBACK;

}  // namespace pelbo::browser_control
