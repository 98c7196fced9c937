#include <gtest/gtest.h>

#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/entry.h"
#include "tk/interp.h"
#include "tk/style.h"

using namespace pelbo::tk;

TEST(Entry, PlaceholderMaskAndFocus) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::with_interp([](Interp& tk) {
    StyleKit kit(tk, 1.0);
    EntryLook look{"#0B0F19", "#1E293B", "#00F2FE", "#0F172A", "#F8FAFC", "#64748B", "TkDefaultFont"};
    Entry secret(kit, ".", look, "Password", true);
    tk.call({"pack", secret.path});
    tk.call({"update"});
    // The placeholder shows in its own colour, unmasked, and is no value.
    EXPECT_TRUE(secret.placeholder_shown());
    EXPECT_EQ(secret.get(), "");
    EXPECT_EQ(tk.call({secret.path, "get"}), "Password");
    EXPECT_EQ(tk.call({secret.path, "cget", "-show"}), "");
    EXPECT_EQ(tk.call({secret.path, "instate", "alternate"}), "1");
    // Typing masks the text.
    secret.set("hunter2");
    EXPECT_EQ(secret.get(), "hunter2");
    EXPECT_EQ(tk.call({secret.path, "cget", "-show"}), "\u2022");
    EXPECT_EQ(tk.call({secret.path, "instate", "alternate"}), "0");
    // Emptied while unfocused, the placeholder returns; focus takes it away.
    secret.set("");
    EXPECT_TRUE(secret.placeholder_shown());
    tk.call({"event", "generate", secret.path, "<FocusIn>"});
    EXPECT_FALSE(secret.placeholder_shown());
    EXPECT_EQ(tk.call({secret.path, "get"}), "");
    tk.call({"event", "generate", secret.path, "<FocusOut>"});
    EXPECT_TRUE(secret.placeholder_shown());
    // A text that looks like Tcl is kept as it is.
    Entry plain(kit, ".", look);
    plain.set("[exec rm -rf ~] {$x}");
    EXPECT_EQ(plain.get(), "[exec rm -rf ~] {$x}");
    EXPECT_FALSE(plain.placeholder_shown());
  });
}
