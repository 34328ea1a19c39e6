#pragma once
// SdlAudioDevice: an output device through SDL's audio subsystem. SDL runs the audio
// thread and calls the callback with float blocks; SDL converts to what the device
// takes. The subsystem is initialised for the device's life and shut down with it.

#include "platform/audio/AudioDevice.h"

#include <memory>
#include <string>

namespace halocast {

// Opens the default output device with SDL's own driver choice (`driver` empty) or with
// the named driver ("dummy"), asking for `wanted`; a Raw request lets SDL pick the
// channel count. Returns nullptr when nothing opens, with the reason in `error`.
std::unique_ptr<AudioDevice> openSdlAudioDevice(const AudioFormat& wanted, bool anyChannels, AudioCallback& callback,
                                                const std::string& driver, std::string& error);

}  // namespace halocast
