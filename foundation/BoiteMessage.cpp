/*
 * Sends each message box either to a script held in one global or, when none is set, to a real
 * modal Qt box, which needs a running QApplication.
 */
#include "foundation/BoiteMessage.h"

#include "platform/text/Cp1252.h"

#include <QMessageBox>

namespace {

std::function<int(const DemandeBoite &)> g_script;

int montrer(const DemandeBoite &d)
{
    QMessageBox box;
    box.setWindowTitle(platform::text::toQString(d.titre));
    box.setText(platform::text::toQString(d.texte));
    // The icon sits in bits 4 to 6 and the buttons in the low four: YesNoCancel + Question is 35,
    // giving 32 here and 3 below.
    const int icone = d.boutons & 0x70;
    box.setIcon(icone == boite::Question      ? QMessageBox::Question
                : icone == boite::Information ? QMessageBox::Information
                                              : QMessageBox::NoIcon);
    if ((d.boutons & 0x0F) == boite::YesNoCancel) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        switch (box.exec()) {
        case QMessageBox::Yes: return boite::Yes;
        case QMessageBox::No: return boite::No;
        default: return boite::Cancel;
        }
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return boite::OK;
}

} // namespace

int BoiteMessage(const std::string &texte, int boutons, const std::string &titre)
{
    const DemandeBoite d{texte, boutons, titre};
    return g_script ? g_script(d) : montrer(d);
}

ScopedBoitesMessage::ScopedBoitesMessage(std::function<int(const DemandeBoite &)> reponse)
    : precedent_(std::move(g_script))
{
    // The script captures this, so the object must outlive its use; nested ones must end in
    // reverse order, since each destructor puts back the script it replaced.
    g_script = [this, reponse = std::move(reponse)](const DemandeBoite &d) {
        posees_.push_back(d);
        return reponse ? reponse(d) : boite::OK;
    };
}

ScopedBoitesMessage::~ScopedBoitesMessage() { g_script = std::move(precedent_); }
