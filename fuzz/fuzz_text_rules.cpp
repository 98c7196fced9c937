// Feeds arbitrary bytes to the text normalisers and the address rules. Any
// crash, sanitizer report or invalid UTF-8 in an answer stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "skills/browser_control.h"
#include "skills/ui_safety.h"

using namespace pelbo;

namespace {

void check_utf8(const std::string& out, const char* what) {
  if (!utf8::is_valid(out)) {
    std::fprintf(stderr, "%s gave invalid UTF-8\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t limit = size ? data[0] % 100 : 80;

  check_utf8(ui_safety::fold(input), "fold");
  check_utf8(ui_safety::words(input), "words");
  std::string clipped = ui_safety::clip(input, limit);
  check_utf8(clipped, "clip");
  if (utf8::length(clipped) > limit) {
    std::fprintf(stderr, "clip went over its limit\n");
    std::abort();
  }

  try {
    check_utf8(browser_control::normalize_url(std::string(input)), "normalize_url");
  } catch (const ui_safety::Refused& r) {
    check_utf8(r.record().at("error").get<std::string>(), "normalize_url refusal");
  }
  check_utf8(browser_control::safe_url(input), "safe_url");
  (void)browser_control::internal_target(input, Json::array({9222}));
  (void)browser_control::page_block_reason(input, input, nullptr);

  // The first line is a user pattern, the rest the text it is matched in.
  size_t cut = input.find('\n');
  if (cut != std::string_view::npos) {
    for (const auto& p : ui_safety::extra_patterns(std::string(input.substr(0, cut)))) {
      (void)ui_safety::_pattern_hits(p, ui_safety::lower(input.substr(cut + 1)));
    }
  }
  return 0;
}
