/*
 * Builds the messages that open, close or abort a transaction on a target station, and the single
 * records sent to one, hands them to the UDP sender, then adds a row to the sending journal. The
 * three transaction calls pack their arguments into a Destination and share one helper for text,
 * trace, send and journal; the record call has a shorter path of its own. Here only the begin call
 * touches TransactionEnCours. Pauses, tracing, time stamps and journal grids are reached through
 * the voisins entries.
 */
#include "contexts/Transactions.h"

#include "codec/DataSender.h"
#include "codec/Lib_Tandrel.h"
#include "contexts/Voisins.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "sitedata/Lib_Data_BTRieve.h"

namespace contexts {

// Each entry starts as an empty string, which TransactionBegin takes as no open bracket on that
// link.
std::array<std::string, NbLiaisons> TransactionEnCours;

namespace {

constexpr int16_t kSansFichier = -1;

std::string Timing(int16_t NoTandrel)
{
    // TimingLiaison answers an empty string for an index outside its table, so without this test a
    // row for an unknown link would be journalled with no time.
    if (!LiaisonConnue(NoTandrel))
        RaiseError(vberr::SubscriptOutOfRange, "Subscript out of range");
    return voisins::TimingLiaison(NoTandrel);
}

// The pause a send is given: the change's, taken from the options at its
// first send; without a change, the caller's copy of the options' own.
int32_t &PauseDe(const Destination &d, int32_t &copie)
{
    // Filled before the test on Pause because it is both the fallback and the seed. With the
    // options at 32, a change whose pause is 0 gets 32 at its first send; if the sender raises it
    // to 50, later sends keep 50. The result refers to one of the two variables, so both must
    // outlive the send.
    copie = voisins::TempoEnvoi();
    if (!d.Pause)
        return copie;
    if (*d.Pause <= 0)
        *d.Pause = copie;
    return *d.Pause;
}

// Steps 3 to 6 shared by the three transaction messages.
void EnvoyerTransaction(ErrorGuard &guard, const char *nom, int16_t OP, const Destination &d,
                        const std::string &AdresseReponse, const std::string &Etiquettes,
                        const std::string &SubAppelant, bool &Abandon)
{
    std::string entete, donnees;
    guard.step(3, [&] {
        entete = Concatene_Entete(d.NoTabReception, d.NoSheet, d.NoStationCible, kSansFichier, OP, d.GUID);
        donnees = "<Response:" + AdresseReponse + ">" + Etiquettes;
    });
    guard.step(4, [&] {
        if (voisins::TracerDonneesEnvoyees())
            TraceLog(-1, -1, -1, std::string("UDP: Data to Send: ") + nom + ": " + entete + " |Sub: " + SubAppelant);
    });
    const std::string site = guard.context() + ":A";
    // The sender clears it; a message that never reached it has failed.
    Abandon = true;
    guard.step(5, [&] {
        int32_t copie = 0;
        codec::UDPSendDataPosteSourceVersPosteCible(d.NoTandrel, d.AdresseCible, d.PortCible, entete + donnees,
                                                    Abandon, site, PauseDe(d, copie));
    });
    // The row takes the data without the header, whose file, operation and GUID have arguments of
    // their own.
    guard.step(6, [&] {
        voisins::TableurAjoutLigne(d.NoTab, d.NoSheet, d.NoStationSource, kSansFichier, OP, d.GUID,
                                   Timing(d.NoTandrel), donnees, site);
    });
}

// The braces fill Destination by position and its first six members share one type, so a swapped
// pair would still compile. Pause stays a pointer: what a send writes through it reaches the
// caller's variable.
Destination Vers(int16_t NoTandrel, int16_t NoTab, int16_t NoTabReception, int16_t NoSheet,
                 int16_t NoStationSource, int16_t NoStationCible, const std::string &GUID,
                 const std::string &AdresseCible, int32_t PortCible, int32_t *Pause)
{
    return {NoTandrel,  NoTab,        NoTabReception, NoSheet, NoStationSource, NoStationCible,
            GUID,       AdresseCible, PortCible,      Pause};
}

} // namespace

void TransactionBegin(int16_t NoTandrel, int16_t NoTab, int16_t NoTabReception, int16_t NoSheet,
                      int16_t NoStationSource, int16_t NoStationCible, const std::string &GUID,
                      const std::string &AdresseReponse, const std::string &AdresseCible, int32_t PortCible,
                      const std::string &SubAppelant, bool &Abandon, int32_t *Pause)
{
    ErrorGuard guard(SubAppelant, "Lib_Contexte:TransactionBegin");
    guard.step(1, [&] {
        // at() throws for a link outside 0 to 15; a negative number becomes huge once cast to
        // size_t and throws as well.
        const std::string &ouverte = TransactionEnCours.at(static_cast<size_t>(NoTandrel));
        // The old GUID must be read before step 2 overwrites it. With A in the entry, a begin for
        // B removes A's rows, while a repeated begin for A keeps them.
        if (!ouverte.empty() && ouverte != GUID) {
            TraceLog(-1, -1, -1, "===== OP: Begin Transaction |Sub: " + guard.context());
            voisins::TableurSupprimerLignes(NoTab, NoSheet, ouverte, guard.context());
        }
    });
    // Set before the send, so the entry holds the new GUID even when Abandon comes back true.
    guard.step(2, [&] { TransactionEnCours.at(static_cast<size_t>(NoTandrel)) = GUID; });
    EnvoyerTransaction(guard, "TransactionBegin", btrop::DebutTransaction,
                       Vers(NoTandrel, NoTab, NoTabReception, NoSheet, NoStationSource, NoStationCible, GUID,
                            AdresseCible, PortCible, Pause),
                       AdresseReponse, {}, SubAppelant, Abandon);
}

void TransactionEnd(int16_t NoTandrel, int16_t NoTab, int16_t NoTabReception, int16_t NoSheet,
                    int16_t NoStationSource, int16_t NoStationCible, const std::string &GUID,
                    const std::string &AdresseReponse, const std::string &AdresseCible, int32_t PortCible,
                    const std::string &SubAppelant, bool &Abandon, const std::string &Etiquettes, int32_t *Pause)
{
    // The GUID is sent as given, without being compared with the link's entry.
    ErrorGuard guard(SubAppelant, "Lib_Contexte:TransactionEnd");
    EnvoyerTransaction(guard, "TransactionEnd", btrop::FinTransaction,
                       Vers(NoTandrel, NoTab, NoTabReception, NoSheet, NoStationSource, NoStationCible, GUID,
                            AdresseCible, PortCible, Pause),
                       AdresseReponse, Etiquettes, SubAppelant, Abandon);
}

void TransactionAbort(int16_t NoTandrel, int16_t NoTab, int16_t NoTabReception, int16_t NoSheet,
                      int16_t NoStationSource, int16_t NoStationCible, const std::string &GUID,
                      const std::string &AdresseReponse, const std::string &AdresseCible, int32_t PortCible,
                      const std::string &SubAppelant, bool &Abandon, int32_t *Pause)
{
    ErrorGuard guard(SubAppelant, "Lib_Contexte:TransactionAbort");
    EnvoyerTransaction(guard, "TransactionAbort", btrop::AnnulerTransaction,
                       Vers(NoTandrel, NoTab, NoTabReception, NoSheet, NoStationSource, NoStationCible, GUID,
                            AdresseCible, PortCible, Pause),
                       AdresseReponse, {}, SubAppelant, Abandon);
}

std::string TexteOrdreSuppression(const std::string &CleInf, const std::string &CleSup, int16_t NoCle)
{
    return "<CleInf:" + CleInf + "><CleSup:" + CleSup + "><NoCle:" + std::to_string(NoCle) + ">";
}

bool EnvoyerUnRecord(const Destination &d, int16_t NoFic, int16_t OP, const std::string &Texte,
                     const std::string &SubAppelant)
{
    // A message that never reached the sender failed like one the sender refused.
    bool abandon = true;
    ErrorGuard guard(SubAppelant, "Lib_Contexte:EnvoyerUnRecord");
    guard.step(1, [&] {
        const std::string message =
            Concatene_Entete(d.NoTabReception, d.NoSheet, d.NoStationCible, NoFic, OP, d.GUID) + Texte;
        // Must live as long as the call below, since PauseDe returns a reference to it when the
        // change has no pause.
        int32_t copie = 0;
        codec::UDPSendDataPosteSourceVersPosteCible(d.NoTandrel, d.AdresseCible, d.PortCible, message, abandon,
                                                    SubAppelant, PauseDe(d, copie));
    });
    guard.step(2, [&] {
        voisins::TableurAjoutLigne(d.NoTab, d.NoSheet, d.NoStationSource, NoFic, OP, d.GUID, Timing(d.NoTandrel),
                                   Texte, SubAppelant);
    });
    return !abandon;
}

} // namespace contexts
