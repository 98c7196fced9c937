// Runs a test body with a fresh Tk interpreter on a thread of its own, as
// every Tk user of the program does, and cleans the thread up afterwards.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "tk/interp.h"

namespace pelbo::testing {

inline void with_interp(const std::function<void(tk::Interp&)>& body) {
  std::thread([&] {
    {
      std::unique_ptr<tk::Interp> interp;
      try {
        interp = tk::Interp::create();
      } catch (const tk::TclError& e) {
        ADD_FAILURE() << "Tk did not start: " << e.what();
      }
      try {
        if (interp) body(*interp);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "escaped: " << e.what();
      }
    }
    tk::finish_thread();
  }).join();
}

}  // namespace pelbo::testing
