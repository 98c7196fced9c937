// Named threads that never let an exception escape.
#pragma once

#include <exception>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace pelbo {

// Called with the thread's name and the exception that escaped its body.
// The crash reporter installs one; by default a line goes to the log.
using ThreadErrorHandler = std::function<void(const std::string& thread_name, std::exception_ptr error)>;
void set_thread_error_handler(ThreadErrorHandler handler);

// Names the calling thread (Linux keeps the first 15 bytes).
void set_current_thread_name(const std::string& name);

// Starts `fn` on a thread named `name`. The thread can be stopped through its
// stop token and is joined when the jthread is destroyed (or detach it for a
// daemon). Anything thrown by `fn` is caught and reported.
std::jthread spawn_thread(std::string name, std::function<void(std::stop_token)> fn);
std::jthread spawn_thread(std::string name, std::function<void()> fn);

}  // namespace pelbo
