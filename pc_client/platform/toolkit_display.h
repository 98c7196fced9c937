// The toolkit's display connection, readied as soon as it is open.
//
// Linux: the X rendering extension is looked up on the connection before
// the font library keeps any state for it. Both keep a record per
// connection, keyed by its address, and drop them when it closes, the
// newest first. Made in the other order, the font library's clean-up frees
// its glyphs through the rendering extension after that one's record is
// gone, which makes a new record for the closing connection that nothing
// removes; the next connection that the allocator puts at the same address
// (the next Tk thread's) then sends its rendering requests with the freed
// record's opcode, and the X server answers BadRequest or BadLength.
// Windows: nothing to do.
#pragma once

namespace pelbo::platform {

// `display` is the toolkit's connection (an X Display on Linux).
void prepare_toolkit_display(void* display);

}  // namespace pelbo::platform
