#pragma once
// The error reporter and the start-up mail the maintainers through
// EnvoiDuMail, which lives with the mail procedures; until they install
// themselves, nothing is mailed.
#include <functional>
#include <string>

struct EnvoiDuMailArgs {
    bool ModeTest = false;
    std::string EmailsTo;
    std::string Message;
    bool EnvoiMailTechniqueVN = false;
    bool JoindreLog = false;
    bool VersionMAJ = false;
    bool MailDeControle = false;
};

using EnvoiDuMailHandler = std::function<void(EnvoiDuMailArgs &)>;

// Installs the mail procedure (nullptr removes it).
void SetEnvoiDuMailHandler(EnvoiDuMailHandler handler);
// Hands the mail to the installed procedure; does nothing without one.
void EnvoiDuMailSeam(EnvoiDuMailArgs &args);

// The maintainers' technical recipients (";"-separated), a setting of the
// options file; empty by default, and then no technical mail is sent.
extern std::string PbSEmailsTechniques;
