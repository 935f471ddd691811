// What the play-out component writes: its advertising broadcast log, the
// artists and songs it touches, its broadcast history, its real music log and
// its real song and artist history. Each reads its one file on key 0; the
// play-out component never deletes an artist or a song through these.
#include "contexts/ClesDuContexte.h"
#include "contexts/Lib_Contexte.h"
#include "foundation/FormState.h"

namespace contexts {

namespace {

// Every row whose whole key 0 is the object key (several in GLIM018).
constexpr Etape kLog[] = {{.Type = Genre::Parcourir, .NoFic = 18, .Bornes = CleExacte, .Site = "D"}};
constexpr Etape kLogSupprime[] = {{.Type = Genre::Ordre, .NoFic = 18, .Site = "C"}};
constexpr Etape kArtiste[] = {{.Type = Genre::Lire, .NoFic = 20, .Site = "A"}};
// A missing song closes the change with an empty bracket, as the song context does.
constexpr Etape kMorceau[] = {{.Type = Genre::Lire, .NoFic = 22, .Absente = SiAbsente::FermerVide, .Site = "A"}};
constexpr Etape kHistorique[] = {{.Type = Genre::Parcourir, .NoFic = 47, .Bornes = CleExacte, .Site = "B"}};
constexpr Etape kHistoriqueSupprime[] = {{.Type = Genre::Ordre, .NoFic = 47, .Site = "A"}};
constexpr Etape kConducteur[] = {{.Type = Genre::Parcourir, .NoFic = 57, .Bornes = CleExacte, .Site = "L"}};
constexpr Etape kConducteurSupprime[] = {{.Type = Genre::Ordre, .NoFic = 57, .Site = "K"}};
constexpr Etape kHistoriqueReel[] = {{.Type = Genre::Parcourir, .NoFic = 58, .Bornes = CleExacte, .Site = "B"}};
constexpr Etape kHistoriqueReelSupprime[] = {{.Type = Genre::Ordre, .NoFic = 58, .Site = "A"}};

// Identifier widths: key 0 of each file.
const DefinitionContexte kDefLog{.Nom = "Player_18_LogPubId", .Feuille = 9, .LargeurCle = 14, .Envoi = kLog,
                                 .Suppression = kLogSupprime};
const DefinitionContexte kDefArtiste{.Nom = "Player_20_ArtisteId", .Feuille = 3, .LargeurCle = 5, .Envoi = kArtiste};
const DefinitionContexte kDefMorceau{.Nom = "Player_22_SongId", .Feuille = 2, .LargeurCle = 8, .Envoi = kMorceau};
const DefinitionContexte kDefHistorique{.Nom = "Player_47_HistoDiffId", .Feuille = 9, .LargeurCle = 11,
                                        .Envoi = kHistorique, .Suppression = kHistoriqueSupprime};
const DefinitionContexte kDefConducteur{.Nom = "Player_57_RealScheduleId", .Feuille = 9, .LargeurCle = 16,
                                        .Envoi = kConducteur, .Suppression = kConducteurSupprime};
const DefinitionContexte kDefHistoriqueReel{.Nom = "Player_58_RealHistoSongId", .Feuille = 9, .LargeurCle = 16,
                                            .Envoi = kHistoriqueReel, .Suppression = kHistoriqueReelSupprime};

} // namespace

void Player_18_LogPubId(engine::AppelContexte &appel)
{
    Executer(kDefLog, appel);
}

void Player_20_ArtisteId(engine::AppelContexte &appel)
{
    Executer(kDefArtiste, appel);
}

void Player_22_SongId(engine::AppelContexte &appel)
{
    Executer(kDefMorceau, appel);
}

void Player_47_HistoDiffId(engine::AppelContexte &appel)
{
    // "Scheduler : Ne pas transférer les historiques": not a datagram, not
    // even the bracket; the change counts as done. A link outside the tables
    // still fails, as in every context.
    if (PbBSchedulerSansHistoriques && LiaisonConnue(appel.NoTandrel)) {
        TransactionEnCours[static_cast<size_t>(appel.NoTandrel)].clear();
        return;
    }
    Executer(kDefHistorique, appel);
}

void Player_57_RealScheduleId(engine::AppelContexte &appel)
{
    Executer(kDefConducteur, appel);
}

void Player_58_RealHistoSongId(engine::AppelContexte &appel)
{
    Executer(kDefHistoriqueReel, appel);
}

} // namespace contexts
