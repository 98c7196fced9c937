// Core Audio: the default speakers' endpoint volume and the audio sessions
// of the default device, reached through COM on the calling thread; the
// media keys through the shared input device. The media session is in
// winrt_media.cpp.
#include "platform/audio.h"

#include <windows.h>
#include <initguid.h>
#include <mmdeviceapi.h>
#include <endpointvolume.h>
#include <audiopolicy.h>

#include <stdexcept>

#include "platform/input.h"
#include "platform/system_info.h"
#include "platform/win32/com_ref.h"

namespace pelbo::platform {
namespace {

using win32::check;
using win32::ComRef;

// COM on this thread; a thread where it already is initialised (in either
// model) is fine.
void ensure_com() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) check(hr, "CoInitializeEx");
}

bool default_speakers(ComRef<IMMDevice>& device) {
  ensure_com();
  ComRef<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(enumerator.out()))))
    return false;
  return SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out())) && device;
}

class Endpoint final : public SpeakerEndpoint {
 public:
  explicit Endpoint(IAudioEndpointVolume* volume) : volume_(volume) {}
  ~Endpoint() override { volume_->Release(); }
  double master_scalar() override {
    float v = 0;
    check(volume_->GetMasterVolumeLevelScalar(&v), "GetMasterVolumeLevelScalar");
    return v;
  }
  void set_master_scalar(double level) override {
    check(volume_->SetMasterVolumeLevelScalar(static_cast<float>(level), nullptr), "SetMasterVolumeLevelScalar");
  }
  bool muted() override {
    BOOL m = FALSE;
    check(volume_->GetMute(&m), "GetMute");
    return m != FALSE;
  }
  void set_muted(bool muted) override { check(volume_->SetMute(muted ? TRUE : FALSE, nullptr), "SetMute"); }

 private:
  IAudioEndpointVolume* volume_;
};

class Session final : public AudioSession {
 public:
  Session(IAudioSessionControl2* control, ISimpleAudioVolume* volume) : control_(control), volume_(volume) {}
  ~Session() override {
    volume_->Release();
    control_->Release();
  }
  uint32_t process_id() override {
    DWORD pid = 0;
    if (FAILED(control_->GetProcessId(&pid))) return 0;
    return pid;
  }
  std::string process_name() override {
    uint32_t pid = process_id();
    return pid ? process_file_name(pid).value_or("") : "";
  }
  void set_volume(double level) override {
    check(volume_->SetMasterVolume(static_cast<float>(level), nullptr), "SetMasterVolume");
  }
  void set_muted(bool muted) override { check(volume_->SetMute(muted ? TRUE : FALSE, nullptr), "SetMute"); }

 private:
  IAudioSessionControl2* control_;
  ISimpleAudioVolume* volume_;
};

int virtual_key(MediaKey key) {
  switch (key) {
    case MediaKey::VolumeUp: return VK_VOLUME_UP;
    case MediaKey::VolumeDown: return VK_VOLUME_DOWN;
    case MediaKey::Mute: return VK_VOLUME_MUTE;
    case MediaKey::PlayPause: return VK_MEDIA_PLAY_PAUSE;
    case MediaKey::Next: return VK_MEDIA_NEXT_TRACK;
    case MediaKey::Previous: return VK_MEDIA_PREV_TRACK;
    case MediaKey::Stop: return VK_MEDIA_STOP;
  }
  return 0;
}

class CoreAudio final : public AudioBackend {
 public:
  std::unique_ptr<SpeakerEndpoint> open_speakers() override {
    try {
      ComRef<IMMDevice> device;
      if (!default_speakers(device)) return nullptr;
      IAudioEndpointVolume* volume = nullptr;
      if (FAILED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                  reinterpret_cast<void**>(&volume))) ||
          !volume)
        return nullptr;
      return std::make_unique<Endpoint>(volume);
    } catch (const std::exception&) {
      return nullptr;
    }
  }

  std::vector<std::unique_ptr<AudioSession>> sessions() override {
    ComRef<IMMDevice> device;
    if (!default_speakers(device)) throw std::runtime_error("No audio output device was found.");
    ComRef<IAudioSessionManager2> manager;
    check(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                           reinterpret_cast<void**>(manager.out())),
          "IAudioSessionManager2");
    ComRef<IAudioSessionEnumerator> list;
    check(manager->GetSessionEnumerator(list.out()), "GetSessionEnumerator");
    int count = 0;
    check(list->GetCount(&count), "GetCount");
    std::vector<std::unique_ptr<AudioSession>> out;
    for (int i = 0; i < count; ++i) {
      ComRef<IAudioSessionControl> control;
      if (FAILED(list->GetSession(i, control.out()))) continue;
      IAudioSessionControl2* control2 = nullptr;
      ISimpleAudioVolume* volume = nullptr;
      if (FAILED(control->QueryInterface(__uuidof(IAudioSessionControl2), reinterpret_cast<void**>(&control2))))
        continue;
      if (FAILED(control->QueryInterface(__uuidof(ISimpleAudioVolume), reinterpret_cast<void**>(&volume)))) {
        control2->Release();
        continue;
      }
      out.push_back(std::make_unique<Session>(control2, volume));
    }
    return out;
  }

  bool press_media_key(MediaKey key, int times) override {
    auto& input = system_input();
    for (int i = 0; i < times; ++i)
      if (!input.key(virtual_key(key), true).empty() || !input.key(virtual_key(key), false).empty()) return false;
    return true;
  }
};

}  // namespace

std::shared_ptr<AudioBackend> make_system_audio_backend() { return std::make_shared<CoreAudio>(); }

}  // namespace pelbo::platform
