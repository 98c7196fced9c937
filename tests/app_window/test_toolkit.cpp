#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "app_window/toolkit.h"
#include "base/utf8.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;

using pelbo::testing::with_interp;

TEST(Toolkit, ColourFunctions) {
  EXPECT_EQ(_rgb("#00F2FE"), (Rgb{0, 242, 254}));
  EXPECT_EQ(_rgb("##0a0B0c"), (Rgb{10, 11, 12}));
  EXPECT_EQ(tint(CYAN, 0.16, SURFACE), "#09333e");
  EXPECT_EQ(tint(CYAN), "#0d3a4c");
  EXPECT_EQ(mix("#000000", "#030303", 0.5), "#020202");  // 1.5 goes to the even 2
  EXPECT_EQ(mix("#000000", "#010101", 0.5), "#000000");  // 0.5 goes to the even 0
  EXPECT_EQ(mix("#102030", "#FFFFFF", 0), "#102030");
  EXPECT_EQ(mix("#102030", "#FFFFFF", 1), "#ffffff");
  EXPECT_EQ(_level_color(90, GREEN, 75, 90), RED);
  EXPECT_EQ(_level_color(75, GREEN, 75, 90), AMBER);
  EXPECT_EQ(_level_color(74.9, GREEN, 75, 90), GREEN);
  EXPECT_EQ(_level_color(std::nullopt, GREEN, 75, 90), GREEN);
}

TEST(Toolkit, NumberReading) {
  EXPECT_EQ(_num(12.5), 12.5);
  EXPECT_EQ(_num("12.5"), 12.5);
  EXPECT_EQ(_num(true), 1.0);
  EXPECT_EQ(_num(false), 0.0);
  EXPECT_EQ(_num("abc"), std::nullopt);
  EXPECT_EQ(_num(Json()), std::nullopt);
  EXPECT_EQ(_num(Json::array({1})), std::nullopt);
  EXPECT_EQ(_num(Json::object()), std::nullopt);
}

TEST(Toolkit, Formatters) {
  struct Case {
    std::string (*fn)(const Json&);
    Json in;
    std::string out;
  };
  const Case cases[] = {
      {fmt_rate, 1023.96, "1024 KB/s"}, {fmt_rate, 1024, "1.0 MB/s"},  {fmt_rate, 9.96, "10.0 KB/s"},
      {fmt_rate, 3.14159, "3.1 KB/s"},  {fmt_rate, "fast", "\u2014"},  {fmt_rate, 0.15, "0.1 KB/s"},
      {fmt_rate, Json(), "\u2014"},     {fmt_mem, 512, "512 MB"},      {fmt_mem, 2048, "2.0 GB"},
      {fmt_mem, 1023.6, "1024 MB"},     {fmt_mem, "x", "\u2014"},      {fmt_mem, 2.5, "2 MB"},
      {fmt_duration, 3600, "1h 00m"},   {fmt_duration, 86400 + 2 * 3600 + 3 * 60 + 4, "1d 2h"},
      {fmt_duration, -5, "0s"},         {fmt_duration, 59.9, "59s"},   {fmt_duration, 187, "3m 07s"},
      {fmt_duration, 3900, "1h 05m"},   {fmt_duration, "nope", "\u2014"}, {fmt_duration, "42", "42s"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in.dump();
}

TEST(Toolkit, Ago) {
  const double now = 1'700'000'000;
  EXPECT_EQ(fmt_ago(now - 4.9, now), "just now");
  EXPECT_EQ(fmt_ago(now - 5, now), "5s ago");
  EXPECT_EQ(fmt_ago(now + 100, now), "just now");
  EXPECT_EQ(fmt_ago(now - 7200, now), "2h ago");
  EXPECT_EQ(fmt_ago(now - 42.7, now), "42s ago");
  EXPECT_EQ(fmt_ago(now - 3599, now), "59m ago");
  EXPECT_EQ(fmt_ago(now - 3 * 86400, now), "3d ago");
  EXPECT_EQ(fmt_ago("soon", now), "\u2014");
  // A now of 0 stands for the current time.
  EXPECT_EQ(fmt_ago(1.0, 0.0).substr(fmt_ago(1.0, 0.0).size() - 5), "d ago");
}

TEST(Toolkit, Ellipsize) {
  EXPECT_EQ(ellipsize("a  b\n c", 10), "a b c");
  EXPECT_EQ(ellipsize("abcdef", 4), "abc\u2026");
  EXPECT_EQ(ellipsize("ab cdef", 4), "ab\u2026");
  EXPECT_EQ(ellipsize("abcdef", 0), "a\u2026");
  EXPECT_EQ(ellipsize("\u00e9\u00e9\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u2026");  // characters, not bytes
  EXPECT_EQ(ellipsize("", 3), "");
}

TEST(Toolkit, FitTextBisectsWithAnyMeasure) {
  // Every character 10 pixels wide, "…" too.
  auto measure = [](const std::string& s) { return static_cast<int>(utf8::length(s)) * 10; };
  EXPECT_EQ(fit_text(measure, "hello   world", 200), "hello world");
  EXPECT_EQ(fit_text(measure, "hello world", 60), "hello\u2026");
  EXPECT_EQ(fit_text(measure, "hello world", 70), "hello\u2026");  // "hello " loses its blank
  EXPECT_EQ(fit_text(measure, "hello world", 19), "\u2026");
}

TEST(Toolkit, IconTable) {
  const auto& table = ICONS();
  EXPECT_EQ(table.size(), 71u);
  std::map<char32_t, std::set<std::string>> by_code;
  for (const auto& [name, cp] : table) by_code[cp].insert(name);
  std::set<std::set<std::string>> shared;
  for (const auto& [cp, names] : by_code)
    if (names.size() > 1) shared.insert(names);
  const std::set<std::set<std::string>> expected = {{"overview", "speed"}, {"assistant", "message"},
                                                    {"processes", "pulse"}, {"log", "shell"},
                                                    {"integrations", "link"}, {"running", "timer"}};
  EXPECT_EQ(shared, expected);
  // The local font maps every name, keeping the same pairs.
  std::map<char32_t, std::set<std::string>> local;
  for (const auto& [name, cp] : table) {
    auto code = icon_code_point(name);
    ASSERT_TRUE(code) << name;
    local[*code].insert(name);
  }
  EXPECT_EQ(local.size(), by_code.size());
  EXPECT_EQ(icon_code_point("nope"), std::nullopt);
}

TEST(Toolkit, PickTakesFirstInstalledElseLast) {
  EXPECT_EQ(pick({"Segoe UI", "Arial"}, {"DejaVu Sans", "arial"}), "Arial");
  EXPECT_EQ(pick({"Segoe UI", "Arial"}, {"Segoe UI"}), "Segoe UI");
  EXPECT_EQ(pick({"Cascadia Mono", "Consolas", "Courier New"}, {}), "Courier New");
}

TEST(Toolkit, FontsAndFitTextUnderTk) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    Fonts fonts(tk, 1.25, {"DejaVu Sans", "DejaVu Sans Mono"});
    EXPECT_EQ(fonts.ui, "Arial");
    EXPECT_EQ(fonts.semi, "Arial");
    EXPECT_EQ(fonts.mono, "Courier New");
    EXPECT_EQ(fonts.icon, "");
    EXPECT_EQ(fonts.tk(12), "Arial -15 normal");
    EXPECT_EQ(fonts.icon_tk(10), "Arial -12 normal");  // 12.5 goes to the even 12
    std::string f = fonts(12);
    EXPECT_EQ(fonts(12), f);  // made once
    EXPECT_NE(fonts(12, "bold"), f);
    EXPECT_EQ(tk.call({"font", "configure", f, "-size"}), "-15");
    EXPECT_EQ(tk.call({"font", "configure", fonts.s(11), "-weight"}), "bold");

    const std::string font = fonts.tk(12, "DejaVu Sans");
    auto width = [&](const std::string& s) { return std::stoi(tk.call({"font", "measure", font, s})); };
    const std::string text = "The quick brown fox jumps over the lazy dog near the river bank";
    for (int w : {0, 5, 12, 30, 57, 100, 180, 250, 400, 1000}) {
      std::string fitted = fit_text(tk, font, text, w);
      if (fitted == "\u2026") continue;  // nothing fits
      EXPECT_LE(width(fitted), w) << fitted;
    }
    EXPECT_EQ(fit_text(tk, font, text, 1000), text);
    EXPECT_EQ(fit_text(tk, font, text, width("T\u2026") - 1), "\u2026");
  });
}
