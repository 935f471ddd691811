#pragma once
// Run-time values of the mail settings. The options file holds them and the
// options form shows them; the mail procedures read them here. No address,
// server, account or password is built into the program: all are empty
// until the options file sets them, and an empty server sends nothing.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

// Secure mode (port PortSMTPS with STARTTLS required) when True; written by
// the click handler of the options form's "SMTPS" box. The recipients and
// notification boxes are controls of the options form (FormState.h).
extern bool PbBSMTPS;

struct MailSettings {
    std::string ServeurSMTP;        // outgoing server host
    int PortSMTP = 25;              // port without the secure mode
    int PortSMTPS = 587;            // port of the secure mode
    std::string CompteSMTP;         // account user name; empty: no login
    std::string AdresseExpediteur;  // sender address
    // File holding the account password, readable by its owner only
    // (mode 0600 or narrower); the password is never logged, shown or mailed.
    std::string FichierMotDePasseSMTP;
    // Extra trusted certificates (PEM); empty uses the system's store.
    std::string FichierAutoritesSMTP;
    int DelaiConnexionMs = 10000;   // connect time-out
    int DelaiTransfertMs = 60000;   // whole exchange time-out
};
extern MailSettings PbTMailSettings;

// System facts the mail bodies show; by default the system-information
// procedures, and the main window's caption once it sets CaptionMain.
struct MailFacts {
    std::function<std::string()> RadioName;       // the site's radio name
    std::function<std::string()> CaptionMain;     // the main window's caption
    std::function<std::string()> ComputerName;
    std::function<std::string()> OSDisplayString;
    std::function<int64_t()> MemoryUsage;         // in Mo
    std::function<std::string()> VersionApplication;
    std::function<std::string()> NomProgramme;    // program file name without extension
};
MailFacts &PbTMailFacts();

// Reads the account password from its file. Refuses (empty answer, reason in
// `why`) a file that others can read or write, or that cannot be read.
std::string LireMotDePasseSMTP(const std::string &path, std::string &why);
