#include "power_events.h"

namespace pelbo {

PowerEvents::PowerEvents(Callback on_suspend, Callback on_resume, SessionEndCallback on_session_end)
    : source_([on_suspend = std::move(on_suspend), on_resume = std::move(on_resume),
               on_session_end = std::move(on_session_end)](platform::PowerSignal signal) {
        try {
          switch (signal) {
            case platform::PowerSignal::suspend:
              if (on_suspend) on_suspend();
              break;
            case platform::PowerSignal::resume:
              if (on_resume) on_resume();
              break;
            case platform::PowerSignal::shutdown:
              if (on_session_end) on_session_end("shutdown");
              break;
            case platform::PowerSignal::logoff:
              if (on_session_end) on_session_end("logoff");
              break;
          }
        } catch (...) {
          // A failing callback must not stop later notifications.
        }
      }) {}

bool PowerEvents::start() { return source_.start(2.0); }

void PowerEvents::stop() { source_.stop(); }

}  // namespace pelbo
