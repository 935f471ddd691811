// The central error reporter: the error held in PbTErreur goes, framed, into
// the technical log (and so into the incident list) and by mail to the
// maintainers' technical address when one is set.
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/MailSeam.h"
#include "foundation/TexteCasse.h"
#include "foundation/WaitWithEvents.h"


namespace {

bool rapportEnCours = false;

// A failing statement of the reporter is skipped; the next one runs.
template <class F>
void Instruction(F &&f)
{
    try {
        f();
    } catch (...) {
    }
}

void Remplace(std::string &s, const std::string &de, const std::string &par)
{
    for (size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += par.size())
        s.replace(p, de.size(), par);
}

} // namespace

void RapportErreur(const std::string &context)
{
    if (ApplicationFermeture())
        return;
    if (rapportEnCours)
        return; // an error raised while another is reported is dropped

    if (PbTErreur.Numero == vberr::ModalFormShown) {
        Instruction([&] {
            std::string ligne = "Err: 401: Impossible d'afficher une feuille non modale lorsqu'une feuille modale est "
                                "affich\xE9"
                                "e";
            if (PbBFeuilleModaleAffichee)
                ligne += " (Origine: " + PbSFeuilleModaleOrigine + ")";
            ligne += " |Sub: " + context + ":" + std::to_string(PbTErreur.Ligne);
            TraceLog(-1, -1, -1, ligne);
        });
        return;
    }

    rapportEnCours = true;
    int64_t numero = PbTErreur.Numero;
    std::string description = PbTErreur.Description;
    bool composant = false;
    Instruction([&] {
        const int64_t ecart = numero - int64_t(vberr::ComponentBase);
        if (ecart >= 1 && ecart <= 65534) {
            numero = ecart;
            composant = true;
        }
    });

    if (numero != 0) {
        std::string texte;
        Instruction([&] {
            if (description.size() > 100)
                Remplace(description, ". ", "\n ");
            texte = "Err: " + std::to_string(numero) + " (" + description + ")";
            if (!foundation::EstVide(context))
                texte += "\n\nSource:" + context + ":" + std::to_string(PbTErreur.Ligne);
            if (composant && !foundation::EstVide(PbTErreur.Source))
                texte += "\n(Source: " + PbTErreur.Source + ")";
            for (char &c : texte)
                if (c == '\n')
                    c = ' ';
        });
        Instruction([&] { TraceLogEncadre(-1, -1, -1, texte, "="); });
        if (numero != vberr::OutOfMemory)
            Instruction([&] {
                // No built-in address: without the setting, nothing is mailed.
                if (foundation::EstVide(PbSEmailsTechniques))
                    return;
                EnvoiDuMailArgs mail;
                mail.ModeTest = false;
                mail.EmailsTo = PbSEmailsTechniques;
                mail.Message = texte;
                mail.EnvoiMailTechniqueVN = false;
                mail.JoindreLog = true;
                mail.VersionMAJ = false;
                mail.MailDeControle = false;
                EnvoiDuMailSeam(mail);
            });
    }

    Instruction([] { foundation::ProcessPendingEvents(); });
    rapportEnCours = false;
}
