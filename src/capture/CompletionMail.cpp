// The completion notice of an animation capture, sent by mail.

#include "capture/VRCapture.h"

#include "platform/loop/Engine.h"
#include "platform/os/Mail.h"
#include "platform/os/Preferences.h"
#include "platform/os/Secrets.h"
#include "platform/os/TextFormat.h"
#include "platform/scene/SceneObject.h"

namespace halocast {

MailMessage VRCapture::completionMessage() const {
    MailMessage m;
    m.from = _mailfrom;
    m.to = splitAddresses(_mailto);
    m.subject = "Halocast Rendered";
    m.body = "Congratulations, Halocast has finished rendering panorama named" + Folder;
    return m;
}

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
        throw MailError("mail not sent: no SMTP server is set; set the preference SMTPHost (and SMTPPort, 587 by "
                        "default) in " + e.prefs().file().string() + ", or pass --pref SMTPHost=NAME");
    checkServer(server.host, server.port);
    server.user = _mailfrom;
    // A password kept in the scene (warned about at the start) wins; otherwise protected
    // storage has it (the keyring, or secrets.json beside the preferences file), for this
    // server only: one stored for another server is never sent here. None at all still
    // tries the login, which the server then refuses.
    const std::string serverName = smtpServerName(server.host, server.port);
    const SecretStore secrets(e.prefs().file().parent_path() / "secrets.json");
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
        if (_pass.empty() && !stored) {
            const std::string sender = clipForMessage(_mailfrom);
            const std::string store = "`halocast password " + sender + " --server " + serverName + "`";
            bool unbound = false;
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

void VRCapture::warnAboutClearPassword() {
    if (_pass.empty()) return;
    engine().log().warning("VRCapture on '" + object().path() +
                           "': _pass holds the SMTP password in clear text; move it to protected storage with "
                           "`halocast password " + clipForMessage(_mailfrom) + "` and remove _pass from the scene file");
}

}  // namespace halocast
