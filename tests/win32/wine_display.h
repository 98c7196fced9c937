// Top-level windows and dialogs need Wine's X display. Without one a test
// skips with a message, except where everything must run (CI), where it fails.
#pragma once

#include "support/require.h"

#define REQUIRE_WINE_DISPLAY() PELBO_REQUIRE_DISPLAY()
