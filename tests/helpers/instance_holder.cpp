// Stands in for the desktop app in the two-process tests of one copy per
// session, on Linux and under Wine.
//   instance_holder hold     takes the lock and listens like the window does:
//                            prints "ready", then "show" or "quit" for each
//                            signal; after a quit it releases the lock, prints
//                            "released" and stays until its input ends.
//   instance_holder launch [--quit] [--tray]
//                            the start-up steps of a later launch; exits with
//                            their code, or prints "acquired" and exits with 3.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/log.h"
#include "instance.h"

using namespace pelbo;

namespace {

int hold(SingleInstance& instance) {
  if (!instance.acquire()) {
    console_print("busy");
    return 2;
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool quit = false;
  instance.listen([] { console_print("show"); },
                  [&] {
                    console_print("quit");
                    std::lock_guard lock(mutex);
                    quit = true;
                    cv.notify_all();
                  });
  console_print("ready");
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return quit; });
  }
  instance.release();
  console_print("released");
  char buf[256];
  while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  bool quit = false, tray = false;
  for (int i = 2; i < argc; ++i) {
    quit = quit || std::string(argv[i]) == "--quit";
    tray = tray || std::string(argv[i]) == "--tray";
  }
  SingleInstance instance;
  if (mode == "hold") return hold(instance);
  if (mode == "launch") {
    if (auto code = claim_single_instance(instance, quit, tray)) return *code;
    console_print("acquired");
    return 3;
  }
  std::fprintf(stderr, "usage: instance_holder hold | launch [--quit] [--tray]\n");
  return 64;
}
