#pragma once
// Module Lib_Email and the mail procedures of the engine form: the
// notifications to the options' recipients and the maintainers' mails.
// Texts are Windows-1252 byte strings.
#include "foundation/MailSettings.h"

#include <cstdint>
#include <string>

// Notification (start, stop, link lost, link back) or the options' test mail.
void EnvoiMail(bool ModeTest, const std::string &EmailsTo, const std::string &ChaineMessage,
               const std::string &Titre, bool EnvoiMailTechniqueVN);

// Maintainers' mail: error reports and the version-change notice.
void EnvoiDuMail(bool ModeTest, const std::string &EmailsTo, const std::string &Message,
                 bool EnvoiMailTechniqueVN, bool JoindreLog, bool &VersionMAJ, bool &MailDeControle);

// A number of seconds as "1 J 2 H 3 Min 4 Sec".
std::string DureeEnTexte(double secondes);

// Hands the error reporter's mails to EnvoiDuMail (done once at start-up).
void InstallMailProcedures();

// True while a notification is being prepared and sent.
bool EnvoiMailEnCours();
