#include <gtest/gtest.h>

#include "app_window/page.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::with_interp;

namespace {

class CountingPage : public BasePage {
 public:
  using BasePage::BasePage;
  int builds = 0;
  bool fail = false;
  void build() override {
    ++builds;
    ensure_built();  // re-entered from the build: does nothing
    if (fail) throw std::runtime_error("half built");
  }
};

}  // namespace

TEST(Page, EnsureBuiltBuildsOnce) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    CountingPage page(tk, ".", "overview", nullptr);
    EXPECT_FALSE(page.built);
    EXPECT_FALSE(page.visible);
    EXPECT_EQ(tk.call({page.frame, "cget", "-background"}), "#070913");
    page.ensure_built();
    page.ensure_built();
    EXPECT_TRUE(page.built);
    EXPECT_EQ(page.builds, 1);

    // A build that fails part-way is not tried again.
    CountingPage broken(tk, ".", "log", nullptr);
    broken.fail = true;
    EXPECT_THROW(broken.ensure_built(), std::runtime_error);
    broken.ensure_built();
    EXPECT_EQ(broken.builds, 1);

    // The hooks of the base do nothing.
    BasePage& base = page;
    base.sync();
    base.upsert(Json::object());
    base.append("12:00:00", "[*] line");
    base.term_disconnect(true);
    EXPECT_EQ(base.phone_id(), std::nullopt);
  });
}
