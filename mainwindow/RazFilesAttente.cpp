#include "mainwindow/RazFilesAttente.h"

#include "codec/QueueFiles.h"
#include "codec/RecordStore.h"
#include "engine/Delivery.h"
#include "engine/SourceQueue.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"

#include <algorithm>
#include <cstdlib>

using namespace codec;

namespace {

const std::string kAppelant = "Frm_Main:Form_Load";

int Valeur(const std::string &status) { return std::atoi(status.c_str()); }

// A detail row of the change is still to be sent or awaits its answer (or
// could not be read): the header stays in progress until it is done.
bool DetailsOuverts(const std::string &GUID)
{
    bool ouvert = false;
    int16_t st = status::Ok;
    ParcourirPlage(
        NoFicDetails, 1, PlageDetailsDuGUID(GUID), kAppelant,
        [&](const std::string &) {
            const BandeStatut b = Bande(Lu(LireBuffer066().Status));
            ouvert = b == BandeStatut::Attente || b == BandeStatut::EnCours;
            return !ouvert;
        },
        &st);
    return ouvert || (st != status::Ok && st != status::EndOfFile);
}

// Walks the keys of the range in order, each once: get greater or equal from
// the lower bound, then get greater than the key last handled, so that a row
// left in place is never read again. `ligne` answers false to end the pass.
template <class F>
void Parcourir(int16_t noFic, const PlageCles &plage, const std::string &appelant, F &&ligne)
{
    std::string cle = plage.Inf;
    int16_t op = btrop::LireSupOuEgal;
    for (;;) {
        const int16_t st = Store().Call(op, cle, 0, noFic, StationFilesAttente, appelant);
        if (st == status::EndOfFile)
            return;
        if (st != status::Ok) {
            Store().Erreur(noFic, cle, appelant);
            return;
        }
        if (plage.Depasse(cle))
            return;
        const std::string source = cle;
        if (!ligne(source))
            return;
        cle = source;
        op = btrop::LireSuperieur;
    }
}

// Closes a header whose change is done; a done header that already holds
// the new key wins and this one goes. Answers whether it left its place.
bool FermerEntete(GLIM065Record r, const std::string &source)
{
    Poser(r.Status, N2S(std::min(Valeur(Lu(r.Status)) + 40, 99), 2, 0, "0"));
    EcrireBuffer065(r);
    std::string cle = source;
    const int16_t st = Store().Call(btrop::MettreAJour, cle, 0, NoFicEntetes, StationFilesAttente, kAppelant);
    if (st == status::Ok)
        return true;
    if (st != status::DuplicateKey) {
        Store().Erreur(NoFicEntetes, source, kAppelant);
        return false;
    }
    TraceLog(-1, -1, -1, "Err: GLIM065: Duplicate Key: " + Cle0(r));
    TraceLog(-1, -1, -1, "Err: GLIM065: Source Key: " + source);
    cle = source;
    if (Store().Call(btrop::LireEgal, cle, 0, NoFicEntetes, StationFilesAttente, kAppelant) != status::Ok ||
        Store().Call(btrop::Supprimer, cle, 0, NoFicEntetes, StationFilesAttente, kAppelant) != status::Ok) {
        Store().Erreur(NoFicEntetes, source, kAppelant);
        return false;
    }
    return true;
}

// One header: closed, with its change's history, unless its change is still
// open. One that cannot be closed keeps its history (reported); the walk goes
// on with the next header.
bool RazEntete(const std::string &source)
{
    const GLIM065Record r = LireBuffer065();
    if (!DetailsOuverts(Lu(r.GUID)) && FermerEntete(r, source))
        engine::SupprimerHistoriqueDuChangement(Lu(r.GUID), kAppelant);
    return true;
}

} // namespace

void RazFilesAuDemarrage()
{
    ErrorGuard g("Frm_Main:Form_Load");
    g.step(19, [] {
        Parcourir(NoFicEntetes, PlageEntetesDesStatuts("40", "79"), kAppelant, RazEntete);
    });
    g.step(19, [] {
        // A row that cannot be put back is reported by the rewrite; the
        // others are still put back.
        Parcourir(NoFicDetails, PlageDetailsDesStatuts("40", "79"), kAppelant + ":A", [](const std::string &source) {
            std::string cle0 = source;
            const GLIM066Record r = LireBuffer066();
            // One left in progress gets a deadline, at which it is put back.
            if (!engine::ReecrireStatutDetail(cle0, StatutEnAttente(Lu(r.Status)), kAppelant + ":B"))
                engine::LivraisonsMoteur().StatutNonEcrit(
                    {Lu(r.GUID), static_cast<int16_t>(Valeur(Lu(r.NoTandrel))),
                     static_cast<int16_t>(Valeur(Lu(r.NoStationSource))), static_cast<int16_t>(Valeur(Lu(r.NoStationCible)))},
                    TickCountMilliSec());
            return true;
        });
    });
}
