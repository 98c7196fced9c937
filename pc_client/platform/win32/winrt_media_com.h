// The Windows Runtime interfaces that reading the system's media session
// needs, declared here because mingw-w64's headers lack them. Each interface
// lists its methods in vtable order up to the last one this program calls;
// parameters of kinds never used are plain pointers.
//
// Interface ids and method order, each checked against at least two public
// sources that state them independently:
// - the media control interfaces (session manager statics, manager, session,
//   media properties, playback info, playback controls, timeline):
//   microsoft/windows-rs crates/libs/windows/src/Windows/Media/Control/mod.rs
//   and the C++/WinRT projection in kennykerr/modules
//   winrt/impl/Windows.Media.Control.0.h; the runtime class name also from
//   learn.microsoft.com/uwp/api/windows.media.control.
//   globalsystemmediatransportcontrolssessionmanager.
// - IAsyncInfo: wine-mirror/wine include/asyncinfo.idl and kennykerr/modules
//   winrt/impl/Windows.Foundation.0.h.
// - IAsyncOperation`1 and IAsyncOperationWithProgress`2 (method order):
//   kennykerr/modules winrt/impl/Windows.Foundation.0.h and the instances
//   declared in vhanla/snotify WinAPI.Storage.Streams.pas.
// - IRandomAccessStreamReference, IRandomAccessStream,
//   IRandomAccessStreamWithContentType, IInputStream, IBuffer,
//   IBufferFactory and the class name of Buffer: kennykerr/modules
//   winrt/impl/Windows.Storage.Streams.0.h, ValveSoftware/wine
//   include/windows.storage.streams.idl (all but IInputStream) and
//   vhanla/snotify WinAPI.Storage.Streams.pas (all but IBufferFactory).
// - IBufferByteAccess: wine-mirror/wine include/robuffer.idl and
//   microsoft/windows-rs crates/libs/windows/src/Windows/Win32/System/WinRT/mod.rs.
#pragma once

#include <windows.h>
#include <inspectable.h>

#include <cstdint>

namespace pelbo::platform::winrt {

// The runtime's one-byte truth value.
using Boolean = unsigned char;
// A time span in 100-nanosecond units.
using TimeSpan = int64_t;

inline constexpr wchar_t SESSION_MANAGER_CLASS[] = L"Windows.Media.Control.GlobalSystemMediaTransportControlsSessionManager";
inline constexpr wchar_t BUFFER_CLASS[] = L"Windows.Storage.Streams.Buffer";

inline constexpr GUID IID_IAsyncInfo = {0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IGlobalSystemMediaTransportControlsSessionManagerStatics = {
    0x2050c4ee, 0x11a0, 0x57de, {0xae, 0xd7, 0xc9, 0x7c, 0x70, 0x33, 0x82, 0x45}};
inline constexpr GUID IID_IGlobalSystemMediaTransportControlsSessionManager = {
    0xcace8eac, 0xe86e, 0x504a, {0xab, 0x31, 0x5f, 0xf8, 0xff, 0x1b, 0xce, 0x49}};
inline constexpr GUID IID_IGlobalSystemMediaTransportControlsSession = {
    0x7148c835, 0x9b14, 0x5ae2, {0xab, 0x85, 0xdc, 0x9b, 0x1c, 0x14, 0xe1, 0xa8}};
inline constexpr GUID IID_IGlobalSystemMediaTransportControlsSessionMediaProperties = {
    0x68856cf6, 0xadb4, 0x54b2, {0xac, 0x16, 0x05, 0x83, 0x79, 0x07, 0xac, 0xb6}};
inline constexpr GUID IID_IGlobalSystemMediaTransportControlsSessionPlaybackInfo = {
    0x94b4b6cf, 0xe8ba, 0x51ad, {0x87, 0xa7, 0xc1, 0x0a, 0xde, 0x10, 0x61, 0x27}};
inline constexpr GUID IID_IGlobalSystemMediaTransportControlsSessionPlaybackControls = {
    0x6501a3e6, 0xbc7a, 0x503a, {0xbb, 0x1b, 0x68, 0xf1, 0x58, 0xf3, 0xfb, 0x03}};
inline constexpr GUID IID_IGlobalSystemMediaTransportControlsSessionTimelineProperties = {
    0xede34136, 0x6f25, 0x588d, {0x8e, 0xcf, 0xea, 0x5b, 0x67, 0x35, 0xaa, 0xa5}};
inline constexpr GUID IID_IRandomAccessStreamReference = {
    0x33ee3134, 0x1dd6, 0x4e3a, {0x80, 0x67, 0xd1, 0xc1, 0x62, 0xe8, 0x64, 0x2b}};
inline constexpr GUID IID_IRandomAccessStreamWithContentType = {
    0xcc254827, 0x4b3d, 0x438f, {0x92, 0x32, 0x10, 0xc7, 0x6b, 0xc7, 0xe0, 0x38}};
inline constexpr GUID IID_IRandomAccessStream = {0x905a0fe1, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
inline constexpr GUID IID_IInputStream = {0x905a0fe2, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
inline constexpr GUID IID_IBuffer = {0x905a0fe0, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
inline constexpr GUID IID_IBufferFactory = {0x71af914d, 0xc10f, 0x484b, {0xbc, 0x50, 0x14, 0xbc, 0x62, 0x3b, 0x3a, 0x27}};
inline constexpr GUID IID_IBufferByteAccess = {0x905a0fef, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};

// ---- Windows.Foundation ------------------------------------------------------

enum AsyncStatus : int32_t { AsyncStarted = 0, AsyncCompleted = 1, AsyncCanceled = 2, AsyncError = 3 };

struct IAsyncInfo : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* error) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// An operation answering one `TResult`; the completion handler is never set
// here (the media thread asks the operation's IAsyncInfo for its status).
template <class TResult>
struct IAsyncOperation : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(TResult* result) = 0;
};

template <class TResult, class TProgress>
struct IAsyncOperationWithProgress : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Progress(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Progress(IUnknown** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(TResult* result) = 0;
};

// ---- Windows.Storage.Streams -------------------------------------------------

struct IBuffer : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* capacity) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Length(UINT32* length) = 0;
};

struct IBufferFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Create(UINT32 capacity, IBuffer** buffer) = 0;
};

// The bytes behind a buffer (a plain COM interface of the buffer object).
struct IBufferByteAccess : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Buffer(BYTE** bytes) = 0;
};

enum InputStreamOptions : uint32_t { InputStreamNone = 0, InputStreamPartial = 1, InputStreamReadAhead = 2 };

struct IInputStream : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE ReadAsync(IBuffer* buffer, UINT32 count, InputStreamOptions options,
                                              IAsyncOperationWithProgress<IBuffer*, UINT32>** operation) = 0;
};

struct IRandomAccessStream : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Size(UINT64* size) = 0;
};

// Adds nothing of its own: its object is asked for IRandomAccessStream.
struct IRandomAccessStreamWithContentType : IInspectable {};

struct IRandomAccessStreamReference : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE OpenReadAsync(IAsyncOperation<IRandomAccessStreamWithContentType*>** operation) = 0;
};

// ---- Windows.Media.Control ---------------------------------------------------

// The session's playback status: 0 closed, 1 opened, 2 changing, 3 stopped,
// 4 playing, 5 paused.
using PlaybackStatus = int32_t;

struct IGlobalSystemMediaTransportControlsSessionPlaybackControls : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_IsPlayEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPauseEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStopEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRecordEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsFastForwardEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRewindEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsNextEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPreviousEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsChannelUpEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsChannelDownEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPlayPauseToggleEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsShuffleEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRepeatEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPlaybackRateEnabled(Boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPlaybackPositionEnabled(Boolean* value) = 0;
};

struct IGlobalSystemMediaTransportControlsSessionPlaybackInfo : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Controls(IGlobalSystemMediaTransportControlsSessionPlaybackControls** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackStatus(PlaybackStatus* value) = 0;
};

struct IGlobalSystemMediaTransportControlsSessionTimelineProperties : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_StartTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_EndTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MinSeekTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MaxSeekTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Position(TimeSpan* value) = 0;
};

struct IGlobalSystemMediaTransportControlsSessionMediaProperties : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Subtitle(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AlbumArtist(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Artist(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AlbumTitle(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TrackNumber(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Genres(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AlbumTrackCount(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackType(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Thumbnail(IRandomAccessStreamReference** value) = 0;
};

using BoolOperation = IAsyncOperation<Boolean>;

struct IGlobalSystemMediaTransportControlsSession : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_SourceAppUserModelId(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryGetMediaPropertiesAsync(
      IAsyncOperation<IGlobalSystemMediaTransportControlsSessionMediaProperties*>** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTimelineProperties(
      IGlobalSystemMediaTransportControlsSessionTimelineProperties** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPlaybackInfo(IGlobalSystemMediaTransportControlsSessionPlaybackInfo** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryPlayAsync(BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryPauseAsync(BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryStopAsync(BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryRecordAsync(BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryFastForwardAsync(BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryRewindAsync(BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TrySkipNextAsync(BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TrySkipPreviousAsync(BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryChangeChannelUpAsync(BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryChangeChannelDownAsync(BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryTogglePlayPauseAsync(BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryChangeAutoRepeatModeAsync(INT32 mode, BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryChangePlaybackRateAsync(DOUBLE rate, BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryChangeShuffleActiveAsync(Boolean active, BoolOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryChangePlaybackPositionAsync(INT64 position, BoolOperation** operation) = 0;
};

struct IGlobalSystemMediaTransportControlsSessionManager : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetCurrentSession(IGlobalSystemMediaTransportControlsSession** session) = 0;
};

struct IGlobalSystemMediaTransportControlsSessionManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE RequestAsync(
      IAsyncOperation<IGlobalSystemMediaTransportControlsSessionManager*>** operation) = 0;
};

}  // namespace pelbo::platform::winrt
