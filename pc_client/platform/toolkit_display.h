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
//
// Linux, too: the font library (Xft) keeps its records of connections, fonts
// and font files in lists shared by every thread, without a lock. The toolkit
// holds a lock of its own around its calls into it, but the library's
// clean-up that runs when a connection closes (a Tk thread ending) runs
// outside it, so a thread ending while another draws text could leave those
// lists broken and the program would crash. The Linux backend therefore puts
// every call of the toolkit into the font library, and every closing X
// connection, under one lock of the program's.
// Windows: nothing to do.
#pragma once

namespace pelbo::platform {

// `display` is the toolkit's connection (an X Display on Linux).
void prepare_toolkit_display(void* display);

}  // namespace pelbo::platform
