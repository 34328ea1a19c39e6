// The completion notice of an animation capture, sent by mail.

#include "capture/VRCapture.h"

#include "platform/loop/Engine.h"
#include "platform/os/Mail.h"
#include "platform/os/Preferences.h"
#include "platform/os/Secrets.h"
#include "platform/os/TextFormat.h"
#include "platform/scene/SceneObject.h"

#include <cstdio>

namespace halocast {

namespace {

// Uses the singular for exactly 1, so 0 gives "0 frames" and 1 gives "1 frame".
std::string count(long n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

// Builds the whole mail from one report() snapshot and sends nothing. The recipient list may come
// out empty here; SendEmail() refuses that.
MailMessage VRCapture::completionMessage() const {
    const CaptureReport r = report();
    // Points into r.encoders, as broken does, so r has to stay alive and unchanged until the body
    // is built.
    const EncoderRun* made = nullptr;
    std::vector<const EncoderRun*> broken;
    bool stopped = false;
    // The last successful run in the list is the one described. The stopped test comes before the
    // plain end test, so an interrupted run is not listed among the broken ones, and a run with no
    // end yet falls through all three.
    for (const EncoderRun& e : r.encoders) {
        if (e.end && e.end->succeeded())
            made = &e;
        else if (e.stopped)
            stopped = true;
        else if (e.end)
            broken.push_back(&e);
    }
    // Adds the interrupted encoder to what CaptureReport::failed() tests, so such a capture is
    // mailed under the failure subject too.
    const bool succeeded = r.failures.empty() && !stopped && r.outcome != CaptureReport::Outcome::NotStarted;

    MailMessage m;
    m.from = _mailfrom;
    m.to = splitAddresses(_mailto);
    m.subject = succeeded ? "Halocast Rendered" : "Halocast Rendering Failed";
    std::string body = succeeded ? "Congratulations, Halocast has finished rendering panorama named" + Folder
                                 : "Halocast could not finish rendering the panorama named " + Folder + ".";
    body += "\n\n";
    // A resumed run's kept files count as well: 0 written and 40 kept reads "40 frames in" the
    // folder, while 0 and 0 reads "0 frames written to" it.
    const int files = r.filesWritten + r.filesKept;
    body += count(files, "frame", "frames") + (r.filesWritten == 0 && files > 0 ? " in " : " written to ") +
            r.outputFolder + "\n";
    if (made) {
        // framesDone stays 0 when no progress count was read; the number of images handed to the
        // encoder stands in for it then.
        const int frames = made->framesDone > 0 ? made->framesDone : made->frames;
        char length[32];
        // 450 frames at 60 fps give "7.50"; a frame rate of 0 gives "0.00" instead of a division
        // by zero.
        std::snprintf(length, sizeof length, "%.2f", made->fps > 0 ? double(frames) / double(made->fps) : 0.0);
        body += "video " + made->video + ": " + count(frames, "frame", "frames") + ", " + length + " s at " +
                std::to_string(made->fps) + " fps\n";
    } else if (stopped) {
        body += "no video: the encoder was stopped\n";
    } else {
        body += r.videoAsked ? "no video made\n" : "no video asked for\n";
    }
    for (const std::string& f : r.failures) body += "failed: " + f + "\n";
    for (const EncoderRun* e : broken) body += "the encoder's messages are in " + e->log.string() + "\n";
    m.body = std::move(body);
    return m;
}

// Throws MailError when there is no recipient or no server, or when sending fails. The addresses
// are checked before any preference or stored password is read.
void VRCapture::SendEmail() {
    Engine& e = engine();
    const MailMessage message = completionMessage();
    if (message.to.empty()) throw MailError("mail not sent: _mailto names no recipient");
    checkAddress(message.from, "sender");
    for (const auto& to : message.to) checkAddress(to, "recipient");

    SmtpServer server;
    server.host = e.prefs().getString("SMTPHost");
    server.port = e.prefs().getInt("SMTPPort", 587);
    server.caFile = e.prefs().getString("SMTPCAFile");
    if (server.host.empty())
        throw MailError(
            "mail not sent: no SMTP server is set; set the preference SMTPHost (and SMTPPort, 587 by "
            "default) in " +
            e.prefs().file().string() + ", or pass --pref SMTPHost=NAME");
    checkServer(server.host, server.port);
    // The sender's address doubles as the login name, and is also the key its stored password is
    // looked up under.
    server.user = _mailfrom;
    // A password kept in the scene (warned about at the start) wins; otherwise protected
    // storage has it (the keyring, or secrets.json beside the preferences file), for this
    // server only: one stored for another server is never sent here. None at all still
    // tries the login, which the server then refuses.
    const std::string serverName = smtpServerName(server.host, server.port);
    const SecretStore secrets(e.prefs().file().parent_path() / "secrets.json");
    // Remembers that a password came from storage, so that the handler below can tell a refused
    // password from a missing one.
    bool stored = false;
    if (!_pass.empty()) {
        server.password = _pass;
    } else if (auto found = secrets.lookup(_mailfrom, serverName)) {
        server.password = *found;
        stored = true;
    }
    try {
        sendMail(server, message);
    } catch (const MailError& err) {
        // Only a send tried without any password gets the advice on storing one; with a password
        // the original error goes on unchanged through the rethrow below.
        if (_pass.empty() && !stored) {
            const std::string sender = clipForMessage(_mailfrom);
            const std::string store = "`halocast password " + sender + " --server " + serverName + "`";
            bool unbound = false;
            // This lookup only refines the advice. A SecretError from it is swallowed so that it
            // cannot replace the mail error being reported.
            try {
                unbound = secrets.holdsUnboundPassword(_mailfrom);
            } catch (const SecretError&) {
            }
            throw MailError(std::string(err.what()) + "; no password is stored for " + sender + " at " + serverName +
                            (unbound ? " (the one stored for " + sender +
                                           " names no server, and is sent to none): store it again with "
                                     : ": store one with ") +
                            store);
        }
        throw;
    }
    e.log().info("Mail sent");
}

// Only logs: a password in _pass is still the one SendEmail() uses. The message names the object
// and the sender, not the password itself.
void VRCapture::warnAboutClearPassword() {
    if (_pass.empty()) return;
    engine().log().warning("VRCapture on '" + object().path() +
                           "': _pass holds the SMTP password in clear text; move it to protected storage with "
                           "`halocast password " +
                           clipForMessage(_mailfrom) + "` and remove _pass from the scene file");
}

}  // namespace halocast
