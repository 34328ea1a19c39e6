// The audio recorder of VRCapture: the WAV file of the audio pass (captureAudio), opened
// at its start and written block by block on the audio thread. The pass itself (its end,
// its stop) is capture/AudioPassCapture.cpp.

#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"

#include "platform/audio/Ambisonics.h"
#include "platform/audio/AudioListener.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/Log.h"

#include <algorithm>

namespace halocast {

void VRCapture::beginAudioPass() {
    Engine& e = engine();
    AudioBackend& audio = e.audio();
    const AudioSettings& settings = audio.settings();
    if (settings.speakerMode == SpeakerMode::Quad) ambisonicsSupportTest = true;
    // The matrix expects a tetrahedral microphone's four capsules; the engine mixes them.
    audio.setAmbisonicMicrophone(ambisonics && ambisonicsSupportTest);
    // Raw and matrix-encoded name no channel count of their own; the header then declares
    // what the engine really delivers rather than a stored value that may not match it.
    const int modeChannels = speakerModeChannels(settings.speakerMode);
    achannels = std::uint16_t(modeChannels > 0 ? modeChannels : audio.channels());
    e.log().info("channels" + std::to_string(int(settings.speakerMode)) + std::to_string(achannels));
    outputRate = settings.sampleRate;
    bufferSize = settings.bufferLength;
    numBuffers = settings.bufferCount;
    if (AudioListener* listener = AudioListener::active(e)) listener->volume = volume;
    try {
        createDirectories(fullPath);
    } catch (const std::exception& ex) {
        e.log().error("VRCapture on '" + object().path() + "': the WAV file's folder cannot be made (" + ex.what() +
                      "); nothing is recorded");
        run_->notStarted = true;
        return;
    }
    if (!StartWriting(fullPath + "/" + Folder + ".wav")) {
        run_->notStarted = true;
        return;
    }
    // The pass stops at the first late frame update after its whole seconds of game time,
    // up to a frame later; the file holds exactly those seconds of sound, however long
    // the last frame ran.
    const int seconds = FPS != 0 ? NumberOfFramesToRender / FPS : 0;
    fileStream.setSampleLimit(std::uint64_t(std::max(0, seconds)) * std::uint64_t(std::max(0, outputRate)) *
                              std::max<std::uint64_t>(1, achannels));
    run_->audioLog = &e.log();
    setRecOutput(true);
    e.log().info("rec start");
}

bool VRCapture::StartWriting(const std::string& name) {
    std::string error;
    const std::size_t expected = std::size_t(std::max(1, bufferSize)) * std::max<std::size_t>(1, achannels);
    if (fileStream.open(name, headerSize, expected, error)) return true;
    engine().log().error("VRCapture on '" + object().path() + "': the WAV file cannot be made (" + error +
                         "); nothing is recorded");
    return false;
}

void VRCapture::onAudioFilter(std::span<float> data, int /*channels*/) {
    if (!recOutputValue()) return;
    if (ambisonics && ambisonicsSupportTest) aFormatToBFormat(data);
    ConvertAndWrite(data);
}

void VRCapture::ConvertAndWrite(std::span<const float> dataSource) {
    std::string error;
    switch (fileStream.append(dataSource, error)) {
        case WavRecording::Append::Written:
        case WavRecording::Append::Dropped: return;
        case WavRecording::Append::Full:
        case WavRecording::Append::Failed:
            if (Log* log = run_->audioLog) log->error("audio pass: " + error);
            return;
    }
}

bool VRCapture::WriteHeader(const std::string& target) {
    if (!fileStream.isOpen()) return false;
    std::string error;
    if (fileStream.finish(headerSize, achannels, outputRate, error, target)) return true;
    engine().log().error("audio pass: the WAV file could not be completed (" + error + ")");
    run_->failures.push_back("the WAV file was not written");
    return false;
}

}  // namespace halocast
