// The window's page table, in sidebar order: key, label and the page class.
// A page that is not written yet is a plain BasePage, an empty frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app_window/app.h"

namespace pelbo {

// The row of a page of class P.
template <class P>
PageRow page_row(const std::string& key, const std::string& label) {
  return {key, label,
          [](tk::Interp& tk, const std::string& master, const std::string& name, PelboDesktopApp* app) {
            return std::unique_ptr<BasePage>(std::make_unique<P>(tk, master, name, app));
          }};
}

const std::vector<PageRow>& PAGES();

}  // namespace pelbo
