#pragma once
// CaptureMode: the behaviour of one kind of capture, working on its VRCapture record.
//
// VRCapture's start hook chooses one mode by the settings, once — still, animation
// sequence, real time, audio pass, direct video, or the player mode that playback/
// supplies — and from then on its hooks forward to that mode; nothing switches on the
// kind again. A mode reads from its start to its last frame in its own file and keeps
// its own state there; what the run did so far (failures, files, tool runs, whether it
// started, was aborted or is complete) is the record's CaptureRun, shared with the
// record's operations.
//
// The record owns its mode for the rest of its life. Main thread only.

#include "capture/CaptureReport.h"

#include "platform/scene/Component.h"

namespace halocast {

struct CaptureRun;
class VRCapture;

class CaptureMode {
public:
    explicit CaptureMode(VRCapture& capture) : capture_(capture) {}
    virtual ~CaptureMode() = default;
    CaptureMode(const CaptureMode&) = delete;
    CaptureMode& operator=(const CaptureMode&) = delete;

    // The start hook, after the set-up every capture shares (output folder, StartFrame,
    // eye target, listener volume, depth bits) and only when the names of what it would
    // write passed checkOutputSettings(). A mode that cannot start sets
    // run().notStarted (after one error line) or throws (the engine logs it).
    virtual void start() {}
    // The frame update and the late frame update (after the tool runs were watched).
    virtual void update() {}
    virtual void lateUpdate() {}
    // The capture ends before its time (the Escape abort, the component's destruction):
    // what the mode holds open is completed (the audio pass's WAV file).
    virtual void stop() {}
    // Whether this run writes file `number` of the frame window (RenderHalocast()); each
    // number is asked about once per frame that draws or reads it.
    virtual bool writesFile(long /*number*/) { return true; }
    // VRCapture::runState() and the mode's part of report(): the kind of the capture, and
    // what only the mode knows. report() has filled in the rest first, its outcome from
    // the run (not started, aborted, complete, otherwise working).
    virtual RunState runState() const = 0;
    virtual void report(CaptureReport& r) const = 0;

protected:
    CaptureRun& run() const;
    // The shared start of a capture with a rig (animation sequence, real time): the
    // settings checked (checkPanoramaSettings()), then PreparePano() and RenderPano().
    // A fault is one error line and leaves the capture not started; a throw (a missing
    // template or resource) too, and goes on to the engine, which logs it.
    void startRig();
    // The frame update of a capture with a rig: a stereo rig re-aimed (reAimStereoCameras()),
    // then the Escape abort.
    void steerRig();
    // The Escape abort of every capture but the still and the player: "Render Aborted",
    // the component disabled, what the mode holds open stopped, the unwrap object, the
    // panorama camera and the rig destroyed, and the capture frame rate back to 0 (the
    // scene runs in real time again). No texture is destroyed and no view restored.
    void abortOnEscape();
    // The run's state of a capture that ends by itself (sequence, direct video, audio).
    RunState endingRunState() const;
    // The sequence part of report() (animation and direct video): its frames, whether a
    // video is asked for (never of Direct frames, which no file holds), the numbers of its
    // files and, for a run of some of them, their range.
    void reportSequence(CaptureReport& r, bool videoAsked) const;
    // The last file number a run with a file selection writes.
    long lastSelected() const;

    VRCapture& capture_;
};

}  // namespace halocast
