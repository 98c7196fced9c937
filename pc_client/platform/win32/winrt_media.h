// The system's media session over the Windows Runtime: the session manager
// is reached through an activation factory, and every call runs on the
// media thread behind a time-out. Tests hand in an activation of their own
// that serves objects implementing the declared interfaces.
#pragma once

#include <windows.h>
#include <inspectable.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/media.h"

namespace pelbo::platform::winrt {

// The runtime's functions, loaded from combase.dll while the program runs;
// null where the system has none.
struct Runtime {
  HRESULT(WINAPI* initialize)(int type);
  void(WINAPI* uninitialize)();
  HRESULT(WINAPI* get_activation_factory)(HSTRING class_id, REFIID iid, void** factory);
  HRESULT(WINAPI* create_string)(const wchar_t* text, UINT32 length, HSTRING* string);
  HRESULT(WINAPI* create_string_reference)(const wchar_t* text, UINT32 length, HSTRING_HEADER* header,
                                           HSTRING* string);
  HRESULT(WINAPI* delete_string)(HSTRING string);
  const wchar_t*(WINAPI* string_buffer)(HSTRING string, UINT32* length);
};
const Runtime* runtime();

// The UTF-8 text of a runtime string, which it then releases.
std::string take_text(HSTRING string);

// Gives the interface `iid` of the activation factory of the runtime class
// `class_name`, as RoGetActivationFactory does.
using Activation = std::function<HRESULT(const wchar_t* class_name, const GUID& iid, void** factory)>;
HRESULT system_activation(const wchar_t* class_name, const GUID& iid, void** factory);

struct MediaLimits {
  double session_sec = 1.5;  // reading the current session, and available()
  double cover_sec = 4.0;    // reading the cover stream
  double command_sec = 3.0;  // one transport command
  double hung_grace_sec = 1.0;
  int max_hung_threads = 2;
};

std::shared_ptr<MediaBackend> make_winrt_media_backend(Activation activation, MediaLimits limits = {});

}  // namespace pelbo::platform::winrt
