#pragma once
// The launcher of the nightly restart (its form Frm_Main_Launch is never
// shown): it waits, ends the running program, waits, and starts the program
// again from the launcher's own folder. It has no log of its own: its rare
// "Err:" and "Warning:" lines go to its standard error and to the day log
// of the site beside it.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

// The program's file name, beside the launcher.
inline constexpr const char *NomProgrammeTandrel = "VN3_Tools_Tandrel";
// The form's caption, the title of the "/Test" box.
inline constexpr const char *CaptionLanceur = "Tools Kaldo Launcher";

// The two waits, in milliseconds, from "VN3_Tools_Tandrel_Launcher.Ini" in
// the folder "Settings/VN3_Tools_Tandrel" beside the launcher, section
// "Launcher": "AttenteAvantArret" and "AttenteAvantLancement". A missing,
// malformed or out-of-range value (0 to 600000) gives the default.
struct ReglagesLanceur {
    int32_t AttenteAvantArret = 20000;
    int32_t AttenteAvantLancement = 2000;
};
ReglagesLanceur LireReglagesLanceur(const QString &dossierLanceur);

// The launcher's folder, where the program and its site are: that of the
// path it was started by (ARGV0), not of the file a link there points to;
// the folder of its program file when started by name alone.
QString DossierDuLanceur(const QString &argv0);

// The arguments the program gets: "/Base=Current", followed by
// "/Veille=True" when the launcher's command line holds that option
// anywhere, without regard to case.
QStringList ArgumentsProgramme(const QString &ligneDeCommande);

// Why the program file may not be started, "" when it may
// (platform::system::RefusDeLancement, which the program asks too before
// it closes for the restart).
QString RefusProgramme(const QString &programme);

enum class ResultatArret {
    AucunProgramme, // no pid file in the program's site, or its process has gone
    Laisse,         // the pid names another program or another user's: left running
    Termine,        // ended on SIGTERM within the wait
    Tue             // still there after the wait: SIGKILL
};
// Ends the program named by its pid file when that process runs
// `programme` under this user: SIGTERM (its normal unload), then SIGKILL
// only when it is still there after `attenteMs` on the clock's tick.
ResultatArret ArreterProgramme(const QString &programme, int32_t attenteMs);

// A line of the launcher before its run, ASCII: on its standard error and in
// the day log of the site beside DOSSIERLANCEUR.
void SignalerLanceur(const QString &dossierLanceur, const QString &ligne);

// The whole run (the form's load): the first wait, the end of the running
// program, the second wait (counted from the SIGTERM), "/Test"'s box, the
// start. Answers 0 when the program was started, 1 otherwise.
int Frm_Main_Launch(const QString &dossierLanceur, const QString &ligneDeCommande, const ReglagesLanceur &reglages);
