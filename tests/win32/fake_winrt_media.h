// A media session of our own for the Windows backend's tests: COM objects
// implementing the declared runtime interfaces, served by an activation in
// place of the system's. What they answer is read from one shared Scene at
// call time; every object counts itself, so a test can see that the backend
// released everything it was given.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/win32/winrt_media.h"
#include "platform/win32/winrt_media_com.h"

namespace pelbo::testing::winrt_fake {

using namespace platform::winrt;
using ISession = IGlobalSystemMediaTransportControlsSession;
using IManager = IGlobalSystemMediaTransportControlsSessionManager;
using IManagerStatics = IGlobalSystemMediaTransportControlsSessionManagerStatics;
using IMediaProperties = IGlobalSystemMediaTransportControlsSessionMediaProperties;
using IPlaybackInfo = IGlobalSystemMediaTransportControlsSessionPlaybackInfo;
using IPlaybackControls = IGlobalSystemMediaTransportControlsSessionPlaybackControls;
using ITimeline = IGlobalSystemMediaTransportControlsSessionTimelineProperties;

// A gate a fake call waits at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

struct Scene {
  bool has_session = true;
  std::wstring app = L"Spotify.exe";
  std::wstring title = L"Song";
  std::wstring artist = L"Band";
  std::wstring album = L"Album";
  PlaybackStatus status = 4;
  bool can_play = false, can_pause = true, can_next = true, can_prev = true, can_seek = true;
  TimeSpan start = 0, end = 2150400000, position = 612600000;  // 215.04 s and 61.26 s
  HRESULT title_error = S_OK;
  AsyncStatus properties_status = AsyncCompleted;  // AsyncStarted: never answers
  std::optional<std::vector<unsigned char>> cover;
  std::optional<UINT64> cover_size;  // the size the stream states, when not the bytes'
  UINT32 read_chunk = 4096;          // the most one read gives
  bool accept = true;
  std::vector<std::pair<std::string, INT64>> commands;
  std::atomic<int> reads{0};
  std::atomic<int> cancelled{0};
  // Calls of GetPlaybackInfo still to wait at the gate.
  std::atomic<int> hang_calls{0};
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

inline std::atomic<int> live_objects{0};

template <class I>
const GUID& iid_of() {
  static constexpr GUID none{};
  if constexpr (std::is_same_v<I, IManagerStatics>) return IID_IGlobalSystemMediaTransportControlsSessionManagerStatics;
  else if constexpr (std::is_same_v<I, IManager>) return IID_IGlobalSystemMediaTransportControlsSessionManager;
  else if constexpr (std::is_same_v<I, ISession>) return IID_IGlobalSystemMediaTransportControlsSession;
  else if constexpr (std::is_same_v<I, IMediaProperties>) return IID_IGlobalSystemMediaTransportControlsSessionMediaProperties;
  else if constexpr (std::is_same_v<I, IPlaybackInfo>) return IID_IGlobalSystemMediaTransportControlsSessionPlaybackInfo;
  else if constexpr (std::is_same_v<I, IPlaybackControls>) return IID_IGlobalSystemMediaTransportControlsSessionPlaybackControls;
  else if constexpr (std::is_same_v<I, ITimeline>) return IID_IGlobalSystemMediaTransportControlsSessionTimelineProperties;
  else if constexpr (std::is_same_v<I, IAsyncInfo>) return IID_IAsyncInfo;
  else if constexpr (std::is_same_v<I, IRandomAccessStreamReference>) return IID_IRandomAccessStreamReference;
  else if constexpr (std::is_same_v<I, IRandomAccessStreamWithContentType>) return IID_IRandomAccessStreamWithContentType;
  else if constexpr (std::is_same_v<I, IRandomAccessStream>) return IID_IRandomAccessStream;
  else if constexpr (std::is_same_v<I, IInputStream>) return IID_IInputStream;
  else if constexpr (std::is_same_v<I, IBuffer>) return IID_IBuffer;
  else if constexpr (std::is_same_v<I, IBufferFactory>) return IID_IBufferFactory;
  else if constexpr (std::is_same_v<I, IBufferByteAccess>) return IID_IBufferByteAccess;
  else return none;  // the operations: only ever reached through their pointers
}

// Reference counting, QueryInterface over the listed interfaces, and the
// IInspectable methods (which the backend never calls).
template <class First, class... Rest>
class Object : public First, public Rest... {
 public:
  Object() { ++live_objects; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) {
    *out = nullptr;
    bool found = iid == IID_IUnknown || (std::is_base_of_v<IInspectable, First> && iid == __uuidof(IInspectable));
    if (found) *out = static_cast<First*>(this);
    found = found || as<First>(iid, out) || (as<Rest>(iid, out) || ...);
    if (!found) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) { return E_NOTIMPL; }

 protected:
  virtual ~Object() { --live_objects; }

 private:
  template <class I>
  bool as(REFIID iid, void** out) {
    if (iid != iid_of<I>()) return false;
    *out = static_cast<I*>(this);
    return true;
  }
  std::atomic<ULONG> refs_{1};
};

// Hands a new object's first reference to an out parameter.
template <class I, class T>
HRESULT give(I** out, T* object) {
  *out = object;
  return S_OK;
}

inline HSTRING runtime_text(const std::wstring& text) {
  HSTRING s = nullptr;
  if (!text.empty()) runtime()->create_string(text.c_str(), static_cast<UINT32>(text.size()), &s);
  return s;
}

// One asynchronous operation (with or without progress) answering `T`.
template <class Op, class T>
class Operation final : public Object<Op, IAsyncInfo> {
 public:
  Operation(std::shared_ptr<Scene> scene, T result, AsyncStatus status = AsyncCompleted)
      : scene_(std::move(scene)), result_(result), status_(status) {
    if constexpr (std::is_pointer_v<T>)
      if (result_) result_->AddRef();
  }
  ~Operation() override {
    if constexpr (std::is_pointer_v<T>)
      if (result_) result_->Release();
  }
  HRESULT STDMETHODCALLTYPE put_Progress(IUnknown*) { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Progress(IUnknown**) { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Completed(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Completed(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResults(T* out) override {
    if (status_ != AsyncCompleted) return E_FAIL;
    *out = result_;
    if constexpr (std::is_pointer_v<T>)
      if (result_) result_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
    *id = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* error) override {
    *error = status_ == AsyncError ? E_FAIL : S_OK;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    ++scene_->cancelled;
    status_ = AsyncCanceled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

 private:
  std::shared_ptr<Scene> scene_;
  T result_;
  std::atomic<AsyncStatus> status_;
};

template <class T>
using Answer = Operation<IAsyncOperation<T>, T>;

class ByteBuffer final : public Object<IBuffer, IBufferByteAccess> {
 public:
  explicit ByteBuffer(UINT32 capacity) : bytes_(capacity) {}
  HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) override {
    *value = static_cast<UINT32>(bytes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) override {
    *value = length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Buffer(BYTE** bytes) override {
    *bytes = bytes_.data();
    return S_OK;
  }
  void fill(const unsigned char* data, UINT32 n) {
    std::memcpy(bytes_.data(), data, n);
    length_ = n;
  }

 private:
  std::vector<BYTE> bytes_;
  UINT32 length_ = 0;
};

class BufferFactory final : public Object<IBufferFactory> {
 public:
  HRESULT STDMETHODCALLTYPE Create(UINT32 capacity, IBuffer** out) override { return give(out, new ByteBuffer(capacity)); }
};

class Stream final : public Object<IRandomAccessStreamWithContentType, IRandomAccessStream, IInputStream> {
 public:
  explicit Stream(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
  HRESULT STDMETHODCALLTYPE get_Size(UINT64* size) override {
    *size = scene_->cover_size.value_or(scene_->cover->size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadAsync(IBuffer* buffer, UINT32 count, InputStreamOptions,
                                      IAsyncOperationWithProgress<IBuffer*, UINT32>** out) override {
    ++scene_->reads;
    auto* target = static_cast<ByteBuffer*>(buffer);  // ours, from BufferFactory
    const auto& bytes = *scene_->cover;
    UINT32 capacity = 0;
    target->get_Capacity(&capacity);
    size_t n = std::min<size_t>({count, capacity, scene_->read_chunk, bytes.size() - offset_});
    target->fill(bytes.data() + offset_, static_cast<UINT32>(n));
    offset_ += n;
    return give(out, new Operation<IAsyncOperationWithProgress<IBuffer*, UINT32>, IBuffer*>(scene_, buffer));
  }

 private:
  std::shared_ptr<Scene> scene_;
  size_t offset_ = 0;
};

class StreamReference final : public Object<IRandomAccessStreamReference> {
 public:
  explicit StreamReference(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
  HRESULT STDMETHODCALLTYPE OpenReadAsync(IAsyncOperation<IRandomAccessStreamWithContentType*>** out) override {
    auto* stream = new Stream(scene_);
    HRESULT hr = give(out, new Answer<IRandomAccessStreamWithContentType*>(scene_, stream));
    stream->Release();
    return hr;
  }

 private:
  std::shared_ptr<Scene> scene_;
};

class Properties final : public Object<IMediaProperties> {
 public:
  explicit Properties(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
  HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) override {
    if (FAILED(scene_->title_error)) return scene_->title_error;
    *value = runtime_text(scene_->title);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Subtitle(HSTRING* value) override { return text(value, L"Subtitle"); }
  HRESULT STDMETHODCALLTYPE get_AlbumArtist(HSTRING* value) override { return text(value, L"Album artist"); }
  HRESULT STDMETHODCALLTYPE get_Artist(HSTRING* value) override { return text(value, scene_->artist); }
  HRESULT STDMETHODCALLTYPE get_AlbumTitle(HSTRING* value) override { return text(value, scene_->album); }
  HRESULT STDMETHODCALLTYPE get_TrackNumber(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Genres(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AlbumTrackCount(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PlaybackType(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Thumbnail(IRandomAccessStreamReference** out) override {
    if (!scene_->cover) {
      *out = nullptr;
      return S_OK;
    }
    return give(out, new StreamReference(scene_));
  }

 private:
  static HRESULT text(HSTRING* value, const std::wstring& s) {
    *value = runtime_text(s);
    return S_OK;
  }
  std::shared_ptr<Scene> scene_;
};

// The playback info and its controls in one object.
class Playback final : public Object<IPlaybackInfo, IPlaybackControls> {
 public:
  explicit Playback(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
  HRESULT STDMETHODCALLTYPE get_Controls(IPlaybackControls** out) override {
    AddRef();
    return give(out, static_cast<IPlaybackControls*>(this));
  }
  HRESULT STDMETHODCALLTYPE get_PlaybackStatus(PlaybackStatus* value) override {
    *value = scene_->status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsPlayEnabled(Boolean* v) override { return put(v, scene_->can_play); }
  HRESULT STDMETHODCALLTYPE get_IsPauseEnabled(Boolean* v) override { return put(v, scene_->can_pause); }
  HRESULT STDMETHODCALLTYPE get_IsStopEnabled(Boolean* v) override { return put(v, true); }
  HRESULT STDMETHODCALLTYPE get_IsRecordEnabled(Boolean* v) override { return put(v, true); }
  HRESULT STDMETHODCALLTYPE get_IsFastForwardEnabled(Boolean* v) override { return put(v, true); }
  HRESULT STDMETHODCALLTYPE get_IsRewindEnabled(Boolean* v) override { return put(v, true); }
  HRESULT STDMETHODCALLTYPE get_IsNextEnabled(Boolean* v) override { return put(v, scene_->can_next); }
  HRESULT STDMETHODCALLTYPE get_IsPreviousEnabled(Boolean* v) override { return put(v, scene_->can_prev); }
  HRESULT STDMETHODCALLTYPE get_IsChannelUpEnabled(Boolean* v) override { return put(v, true); }
  HRESULT STDMETHODCALLTYPE get_IsChannelDownEnabled(Boolean* v) override { return put(v, true); }
  HRESULT STDMETHODCALLTYPE get_IsPlayPauseToggleEnabled(Boolean* v) override { return put(v, true); }
  HRESULT STDMETHODCALLTYPE get_IsShuffleEnabled(Boolean* v) override { return put(v, true); }
  HRESULT STDMETHODCALLTYPE get_IsRepeatEnabled(Boolean* v) override { return put(v, true); }
  HRESULT STDMETHODCALLTYPE get_IsPlaybackRateEnabled(Boolean* v) override { return put(v, true); }
  HRESULT STDMETHODCALLTYPE get_IsPlaybackPositionEnabled(Boolean* v) override { return put(v, scene_->can_seek); }

 private:
  static HRESULT put(Boolean* out, bool value) {
    *out = value ? 1 : 0;
    return S_OK;
  }
  std::shared_ptr<Scene> scene_;
};

class Timeline final : public Object<ITimeline> {
 public:
  explicit Timeline(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
  HRESULT STDMETHODCALLTYPE get_StartTime(TimeSpan* v) override { return put(v, scene_->start); }
  HRESULT STDMETHODCALLTYPE get_EndTime(TimeSpan* v) override { return put(v, scene_->end); }
  HRESULT STDMETHODCALLTYPE get_MinSeekTime(TimeSpan* v) override { return put(v, 0); }
  HRESULT STDMETHODCALLTYPE get_MaxSeekTime(TimeSpan* v) override { return put(v, scene_->end); }
  HRESULT STDMETHODCALLTYPE get_Position(TimeSpan* v) override { return put(v, scene_->position); }

 private:
  static HRESULT put(TimeSpan* out, TimeSpan value) {
    *out = value;
    return S_OK;
  }
  std::shared_ptr<Scene> scene_;
};

class Session final : public Object<ISession> {
 public:
  explicit Session(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
  HRESULT STDMETHODCALLTYPE get_SourceAppUserModelId(HSTRING* value) override {
    *value = runtime_text(scene_->app);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetMediaPropertiesAsync(IAsyncOperation<IMediaProperties*>** out) override {
    auto* props = new Properties(scene_);
    HRESULT hr = give(out, new Answer<IMediaProperties*>(scene_, props, scene_->properties_status));
    props->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetTimelineProperties(ITimeline** out) override { return give(out, new Timeline(scene_)); }
  HRESULT STDMETHODCALLTYPE GetPlaybackInfo(IPlaybackInfo** out) override {
    if (scene_->hang_calls.fetch_sub(1) > 0) scene_->gate->wait();
    return give(out, new Playback(scene_));
  }
  HRESULT STDMETHODCALLTYPE TryPlayAsync(BoolOperation** out) override { return command(out, "play"); }
  HRESULT STDMETHODCALLTYPE TryPauseAsync(BoolOperation** out) override { return command(out, "pause"); }
  HRESULT STDMETHODCALLTYPE TryStopAsync(BoolOperation** out) override { return command(out, "stop"); }
  HRESULT STDMETHODCALLTYPE TryRecordAsync(BoolOperation** out) override { return command(out, "record"); }
  HRESULT STDMETHODCALLTYPE TryFastForwardAsync(BoolOperation** out) override { return command(out, "fast forward"); }
  HRESULT STDMETHODCALLTYPE TryRewindAsync(BoolOperation** out) override { return command(out, "rewind"); }
  HRESULT STDMETHODCALLTYPE TrySkipNextAsync(BoolOperation** out) override { return command(out, "next"); }
  HRESULT STDMETHODCALLTYPE TrySkipPreviousAsync(BoolOperation** out) override { return command(out, "previous"); }
  HRESULT STDMETHODCALLTYPE TryChangeChannelUpAsync(BoolOperation** out) override { return command(out, "channel up"); }
  HRESULT STDMETHODCALLTYPE TryChangeChannelDownAsync(BoolOperation** out) override {
    return command(out, "channel down");
  }
  HRESULT STDMETHODCALLTYPE TryTogglePlayPauseAsync(BoolOperation** out) override { return command(out, "toggle"); }
  HRESULT STDMETHODCALLTYPE TryChangeAutoRepeatModeAsync(INT32, BoolOperation** out) override {
    return command(out, "repeat");
  }
  HRESULT STDMETHODCALLTYPE TryChangePlaybackRateAsync(DOUBLE, BoolOperation** out) override {
    return command(out, "rate");
  }
  HRESULT STDMETHODCALLTYPE TryChangeShuffleActiveAsync(Boolean, BoolOperation** out) override {
    return command(out, "shuffle");
  }
  HRESULT STDMETHODCALLTYPE TryChangePlaybackPositionAsync(INT64 position, BoolOperation** out) override {
    return command(out, "seek", position);
  }

 private:
  HRESULT command(BoolOperation** out, const char* name, INT64 value = 0) {
    scene_->commands.emplace_back(name, value);
    return give(out, new Answer<Boolean>(scene_, scene_->accept ? 1 : 0));
  }
  std::shared_ptr<Scene> scene_;
};

class Manager final : public Object<IManager> {
 public:
  explicit Manager(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentSession(ISession** out) override {
    if (!scene_->has_session) {
      *out = nullptr;
      return S_OK;
    }
    return give(out, new Session(scene_));
  }

 private:
  std::shared_ptr<Scene> scene_;
};

class Statics final : public Object<IManagerStatics> {
 public:
  explicit Statics(std::shared_ptr<Scene> scene) : scene_(std::move(scene)) {}
  HRESULT STDMETHODCALLTYPE RequestAsync(IAsyncOperation<IManager*>** out) override {
    auto* manager = new Manager(scene_);
    HRESULT hr = give(out, new Answer<IManager*>(scene_, manager));
    manager->Release();
    return hr;
  }

 private:
  std::shared_ptr<Scene> scene_;
};

// Serves the session manager's statics and the buffer factory from our
// objects, and nothing else, as the runtime would.
inline Activation activation(std::shared_ptr<Scene> scene) {
  return [scene](const wchar_t* class_name, const GUID& iid, void** out) -> HRESULT {
    *out = nullptr;
    IUnknown* made = nullptr;
    if (std::wcscmp(class_name, SESSION_MANAGER_CLASS) == 0)
      made = static_cast<IManagerStatics*>(new Statics(scene));
    else if (std::wcscmp(class_name, BUFFER_CLASS) == 0)
      made = static_cast<IBufferFactory*>(new BufferFactory());
    else
      return REGDB_E_CLASSNOTREG;
    HRESULT hr = made->QueryInterface(iid, out);
    made->Release();
    return hr;
  };
}

}  // namespace pelbo::testing::winrt_fake
