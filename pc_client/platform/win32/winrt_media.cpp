// The current media session through the Windows Runtime: the session
// manager's statics come from an activation factory; each call asks them
// for the manager and the current session anew, waits for every
// asynchronous answer until the call's deadline, and runs on the media
// thread, which the runtime is initialised on (multi-threaded).
#include "platform/win32/winrt_media.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <stdexcept>
#include <type_traits>

#include "platform/shared_library.h"
#include "platform/win32/com_ref.h"
#include "platform/win32/media_thread.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/winrt_media_com.h"

namespace pelbo::platform::winrt {

using win32::check;
using win32::ComRef;
using Deadline = MediaThread::Deadline;
using ISession = IGlobalSystemMediaTransportControlsSession;
using IManager = IGlobalSystemMediaTransportControlsSessionManager;
using IManagerStatics = IGlobalSystemMediaTransportControlsSessionManagerStatics;
using IMediaProperties = IGlobalSystemMediaTransportControlsSessionMediaProperties;

const Runtime* runtime() {
  static const Runtime* loaded = []() -> const Runtime* {
    try {
      static std::shared_ptr<SharedLibrary> combase = SharedLibrary::open("combase.dll");
      static Runtime r;
      auto get = [](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(combase->symbol(name));
        return slot != nullptr;
      };
      bool all = get(r.initialize, "RoInitialize") && get(r.uninitialize, "RoUninitialize") &&
                 get(r.get_activation_factory, "RoGetActivationFactory") &&
                 get(r.create_string, "WindowsCreateString") &&
                 get(r.create_string_reference, "WindowsCreateStringReference") &&
                 get(r.delete_string, "WindowsDeleteString") && get(r.string_buffer, "WindowsGetStringRawBuffer");
      return all ? &r : nullptr;
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return loaded;
}

std::string take_text(HSTRING string) {
  const Runtime* rt = runtime();
  if (!string || !rt) return "";
  UINT32 length = 0;
  const wchar_t* text = rt->string_buffer(string, &length);
  std::string out = text ? from_wide(std::wstring_view(text, length)) : std::string();
  rt->delete_string(string);
  return out;
}

HRESULT system_activation(const wchar_t* class_name, const GUID& iid, void** factory) {
  const Runtime* rt = runtime();
  if (!rt) return E_NOTIMPL;
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  HRESULT hr = rt->create_string_reference(class_name, static_cast<UINT32>(std::wcslen(class_name)), &header, &name);
  if (FAILED(hr)) return hr;
  return rt->get_activation_factory(name, iid, factory);
}

namespace {

// Waits until the operation is no longer under way, by the deadline, then
// takes its result and closes it. An operation that outlives the deadline
// is cancelled.
template <class R, class Op>
R finish(const ComRef<Op>& op, Deadline deadline, const char* what) {
  if (!op) throw std::runtime_error(std::string(what) + " gave no operation");
  ComRef<IAsyncInfo> info = op.template query<IAsyncInfo>(IID_IAsyncInfo);
  if (!info) throw std::runtime_error(std::string(what) + " gave no operation status");
  AsyncStatus status = AsyncStarted;
  DWORD pause_ms = 1;
  for (;;) {
    check(info->get_Status(&status), what);
    if (status != AsyncStarted) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      info->Cancel();
      info->Close();
      throw MediaTimeout();
    }
    Sleep(pause_ms);
    pause_ms = std::min<DWORD>(pause_ms * 2, 16);
  }
  if (status != AsyncCompleted) {
    HRESULT error = S_OK;
    info->get_ErrorCode(&error);
    info->Close();
    check(FAILED(error) ? error : E_ABORT, what);
  }
  R result{};
  HRESULT hr = op->GetResults(&result);
  info->Close();
  check(hr, what);
  return result;
}

std::string text_of(IMediaProperties* props, HRESULT (STDMETHODCALLTYPE IMediaProperties::*get)(HSTRING*),
                    const char* what) {
  HSTRING value = nullptr;
  check((props->*get)(&value), what);
  return take_text(value);
}

bool flag(IGlobalSystemMediaTransportControlsSessionPlaybackControls* controls,
          HRESULT (STDMETHODCALLTYPE IGlobalSystemMediaTransportControlsSessionPlaybackControls::*get)(Boolean*)) {
  Boolean value = 0;
  return SUCCEEDED((controls->*get)(&value)) && value != 0;
}

double seconds(IGlobalSystemMediaTransportControlsSessionTimelineProperties* timeline,
               HRESULT (STDMETHODCALLTYPE IGlobalSystemMediaTransportControlsSessionTimelineProperties::*get)(TimeSpan*),
               const char* what) {
  TimeSpan value = 0;
  check((timeline->*get)(&value), what);
  return static_cast<double>(value) / 1e7;
}

// What the calls on the media thread share; they hold it, so it outlives
// a call left running after its time-out.
struct SessionReader {
  Activation activate;

  template <class T>
  ComRef<T> factory(const wchar_t* class_name, const GUID& iid) const {
    ComRef<T> out;
    HRESULT hr = activate(class_name, iid, out.out_void());
    if (FAILED(hr) || !out) {
      out.reset();
      check(FAILED(hr) ? hr : E_NOINTERFACE, "Activating a runtime class");
    }
    return out;
  }

  // The system's current session; empty without one.
  ComRef<ISession> current(Deadline deadline) const {
    auto statics = factory<IManagerStatics>(SESSION_MANAGER_CLASS, IID_IGlobalSystemMediaTransportControlsSessionManagerStatics);
    ComRef<IAsyncOperation<IManager*>> request;
    check(statics->RequestAsync(request.out()), "RequestAsync");
    ComRef<IManager> manager(finish<IManager*>(request, deadline, "RequestAsync"));
    if (!manager) throw std::runtime_error("RequestAsync gave no session manager");
    ComRef<ISession> session;
    check(manager->GetCurrentSession(session.out()), "GetCurrentSession");
    return session;
  }

  static ComRef<IMediaProperties> properties(ISession* session, Deadline deadline) {
    ComRef<IAsyncOperation<IMediaProperties*>> request;
    check(session->TryGetMediaPropertiesAsync(request.out()), "TryGetMediaPropertiesAsync");
    ComRef<IMediaProperties> props(finish<IMediaProperties*>(request, deadline, "TryGetMediaPropertiesAsync"));
    if (!props) throw std::runtime_error("The session gave no media properties");
    return props;
  }

  std::optional<MediaSessionInfo> read(Deadline deadline) const {
    ComRef<ISession> session = current(deadline);
    if (!session) return std::nullopt;
    MediaSessionInfo info;
    HSTRING app = nullptr;
    check(session->get_SourceAppUserModelId(&app), "SourceAppUserModelId");
    info.app_id = take_text(app);

    ComRef<IMediaProperties> props = properties(session.get(), deadline);
    info.title = text_of(props.get(), &IMediaProperties::get_Title, "Title");
    info.artist = text_of(props.get(), &IMediaProperties::get_Artist, "Artist");
    info.album = text_of(props.get(), &IMediaProperties::get_AlbumTitle, "AlbumTitle");

    ComRef<IGlobalSystemMediaTransportControlsSessionPlaybackInfo> playback;
    check(session->GetPlaybackInfo(playback.out()), "GetPlaybackInfo");
    if (playback) {
      check(playback->get_PlaybackStatus(&info.status), "PlaybackStatus");
      ComRef<IGlobalSystemMediaTransportControlsSessionPlaybackControls> controls;
      check(playback->get_Controls(controls.out()), "Controls");
      if (controls) {
        using C = IGlobalSystemMediaTransportControlsSessionPlaybackControls;
        info.can_play = flag(controls.get(), &C::get_IsPlayEnabled);
        info.can_pause = flag(controls.get(), &C::get_IsPauseEnabled);
        info.can_next = flag(controls.get(), &C::get_IsNextEnabled);
        info.can_prev = flag(controls.get(), &C::get_IsPreviousEnabled);
        info.can_seek = flag(controls.get(), &C::get_IsPlaybackPositionEnabled);
      }
    }

    ComRef<IGlobalSystemMediaTransportControlsSessionTimelineProperties> timeline;
    check(session->GetTimelineProperties(timeline.out()), "GetTimelineProperties");
    if (timeline) {
      using T = IGlobalSystemMediaTransportControlsSessionTimelineProperties;
      info.start = seconds(timeline.get(), &T::get_StartTime, "StartTime");
      info.end = seconds(timeline.get(), &T::get_EndTime, "EndTime");
      info.position = seconds(timeline.get(), &T::get_Position, "Position");
    }
    return info;
  }

  // The cover's bytes: the thumbnail stream read whole into a buffer of the
  // runtime's, in as many reads as the stream takes.
  std::optional<std::vector<unsigned char>> cover(size_t max_bytes, Deadline deadline) const {
    ComRef<ISession> session = current(deadline);
    if (!session) return std::nullopt;
    ComRef<IMediaProperties> props = properties(session.get(), deadline);
    ComRef<IRandomAccessStreamReference> thumbnail;
    check(props->get_Thumbnail(thumbnail.out()), "Thumbnail");
    if (!thumbnail) return std::nullopt;

    ComRef<IAsyncOperation<IRandomAccessStreamWithContentType*>> open;
    check(thumbnail->OpenReadAsync(open.out()), "OpenReadAsync");
    ComRef<IRandomAccessStreamWithContentType> opened(
        finish<IRandomAccessStreamWithContentType*>(open, deadline, "OpenReadAsync"));
    auto stream = opened.query<IRandomAccessStream>(IID_IRandomAccessStream);
    auto input = opened.query<IInputStream>(IID_IInputStream);
    if (!stream || !input) throw std::runtime_error("The cover is not a readable stream");
    UINT64 size = 0;
    check(stream->get_Size(&size), "Size");
    if (size == 0 || size > max_bytes) return std::nullopt;

    ComRef<IBuffer> buffer;
    check(factory<IBufferFactory>(BUFFER_CLASS, IID_IBufferFactory)->Create(static_cast<UINT32>(size), buffer.out()),
          "Buffer");
    if (!buffer) throw std::runtime_error("No buffer for the cover");
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<size_t>(size));
    while (bytes.size() < size) {
      const UINT32 wanted = static_cast<UINT32>(size - bytes.size());
      ComRef<IAsyncOperationWithProgress<IBuffer*, UINT32>> read;
      check(input->ReadAsync(buffer.get(), wanted, InputStreamNone, read.out()), "ReadAsync");
      ComRef<IBuffer> got(finish<IBuffer*>(read, deadline, "ReadAsync"));
      UINT32 length = 0;
      if (got) check(got->get_Length(&length), "Length");
      if (length == 0) break;
      auto access = got.query<IBufferByteAccess>(IID_IBufferByteAccess);
      BYTE* data = nullptr;
      if (!access || FAILED(access->Buffer(&data)) || !data) throw std::runtime_error("The cover's bytes are out of reach");
      bytes.insert(bytes.end(), data, data + std::min(length, wanted));
    }
    if (bytes.size() != size) throw std::runtime_error("The cover stream ended early");
    return bytes;
  }

  bool command(MediaCommand command, int64_t position, Deadline deadline) const {
    ComRef<ISession> session = current(deadline);
    if (!session) return false;
    ComRef<BoolOperation> op;
    HRESULT hr = E_INVALIDARG;
    switch (command) {
      case MediaCommand::Play: hr = session->TryPlayAsync(op.out()); break;
      case MediaCommand::Pause: hr = session->TryPauseAsync(op.out()); break;
      case MediaCommand::TogglePlayPause: hr = session->TryTogglePlayPauseAsync(op.out()); break;
      case MediaCommand::Next: hr = session->TrySkipNextAsync(op.out()); break;
      case MediaCommand::Previous: hr = session->TrySkipPreviousAsync(op.out()); break;
      case MediaCommand::Stop: hr = session->TryStopAsync(op.out()); break;
      case MediaCommand::Seek: hr = session->TryChangePlaybackPositionAsync(position, op.out()); break;
    }
    check(hr, "The transport command");
    return finish<Boolean>(op, deadline, "The transport command") != 0;
  }
};

// The runtime on each media thread; a thread where COM already runs in
// another model still serves (the calls then go through the runtime's
// marshalling).
thread_local bool runtime_started = false;

void start_runtime() {
  const Runtime* rt = runtime();
  runtime_started = rt && SUCCEEDED(rt->initialize(1 /* multi-threaded */));
}

void stop_runtime() {
  if (runtime_started) runtime()->uninitialize();
  runtime_started = false;
}

class WinRtMedia final : public MediaBackend {
 public:
  WinRtMedia(Activation activation, MediaLimits limits)
      : reader_(std::make_shared<SessionReader>(SessionReader{std::move(activation)})),
        limits_(limits),
        thread_(start_runtime, stop_runtime, {limits.hung_grace_sec, limits.max_hung_threads}) {}

  // Whether the session manager's factory can be made; kept once known.
  bool available() override {
    int known = available_;
    if (known >= 0) return known == 1;
    try {
      bool made = thread_.run<bool>(limits_.session_sec, [s = reader_](Deadline) {
        try {
          s->factory<IManagerStatics>(SESSION_MANAGER_CLASS, IID_IGlobalSystemMediaTransportControlsSessionManagerStatics);
          return true;
        } catch (const std::runtime_error&) {
          return false;
        }
      });
      available_ = made ? 1 : 0;
      return made;
    } catch (const std::exception&) {
      return false;  // not known yet: asked again next time
    }
  }

  std::optional<MediaSessionInfo> current_session() override {
    return thread_.run<std::optional<MediaSessionInfo>>(limits_.session_sec,
                                                        [s = reader_](Deadline d) { return s->read(d); });
  }

  std::optional<std::vector<unsigned char>> thumbnail(size_t max_bytes) override {
    return thread_.run<std::optional<std::vector<unsigned char>>>(
        limits_.cover_sec, [s = reader_, max_bytes](Deadline d) { return s->cover(max_bytes, d); });
  }

  bool command(MediaCommand command, int64_t position) override {
    try {
      return thread_.run<bool>(limits_.command_sec,
                               [s = reader_, command, position](Deadline d) { return s->command(command, position, d); });
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  const std::shared_ptr<const SessionReader> reader_;
  const MediaLimits limits_;
  MediaThread thread_;
  std::atomic<int> available_{-1};
};

}  // namespace

std::shared_ptr<MediaBackend> make_winrt_media_backend(Activation activation, MediaLimits limits) {
  return std::make_shared<WinRtMedia>(std::move(activation), limits);
}

}  // namespace pelbo::platform::winrt

namespace pelbo::platform {

std::shared_ptr<MediaBackend> make_system_media_backend() {
  return winrt::make_winrt_media_backend(winrt::system_activation);
}

}  // namespace pelbo::platform
