#pragma once
// The remote transaction of a change: its begin, end and abort messages, the
// per-link table of open brackets, and the two messages every context sends
// inside a bracket (a record and a delete order). Every message goes out
// through the data sender and gets its journal row whatever the send gave.
#include "foundation/FormState.h"

#include <array>
#include <cstdint>
#include <string>

namespace contexts {

constexpr int NbLiaisons = state::FrmSetupState::NbTandrel; // links 0 to 15

// The GUID whose bracket was last opened on each link and not yet closed by
// its context; only TransactionBegin sets an entry, the context empties it.
extern std::array<std::string, NbLiaisons> TransactionEnCours;

// Answers whether the link has an entry in the per-link tables.
inline bool LiaisonConnue(int16_t NoTandrel) { return NoTandrel >= 0 && NoTandrel < NbLiaisons; }

// Opens the bracket (operation 19). A link whose entry holds another GUID
// first loses that GUID's journal rows of this grid and sheet.
// Abandon tells about this send only (the data sender's rule). Pause, when
// given, is the change's pause, which the data sender may raise; else the
// options' pause is used for this send alone (the same for every message).
void TransactionBegin(int16_t NoTandrel, int16_t NoTab, int16_t NoTabReception, int16_t NoSheet,
                      int16_t NoStationSource, int16_t NoStationCible, const std::string &GUID,
                      const std::string &AdresseReponse, const std::string &AdresseCible, int32_t PortCible,
                      const std::string &SubAppelant, bool &Abandon, int32_t *Pause = nullptr);
// Closes the bracket (operation 20). Etiquettes follow the reply address
// ("<NbMessages:n><Ref:r>"). Leaves TransactionEnCours as it is.
void TransactionEnd(int16_t NoTandrel, int16_t NoTab, int16_t NoTabReception, int16_t NoSheet,
                    int16_t NoStationSource, int16_t NoStationCible, const std::string &GUID,
                    const std::string &AdresseReponse, const std::string &AdresseCible, int32_t PortCible,
                    const std::string &SubAppelant, bool &Abandon, const std::string &Etiquettes = {},
                    int32_t *Pause = nullptr);
// Aborts the bracket (operation 21). Leaves TransactionEnCours as it is.
void TransactionAbort(int16_t NoTandrel, int16_t NoTab, int16_t NoTabReception, int16_t NoSheet,
                      int16_t NoStationSource, int16_t NoStationCible, const std::string &GUID,
                      const std::string &AdresseReponse, const std::string &AdresseCible, int32_t PortCible,
                      const std::string &SubAppelant, bool &Abandon, int32_t *Pause = nullptr);

// "<CleInf:" lower "><CleSup:" upper "><NoCle:" n ">", the bounds as given.
std::string TexteOrdreSuppression(const std::string &CleInf, const std::string &CleSup, int16_t NoCle);

// Where a bracket's messages go and are journalled.
struct Destination {
    int16_t NoTandrel = 0;
    int16_t NoTab = 0;          // the "to send" grid
    int16_t NoTabReception = 2; // the grid named in the header
    int16_t NoSheet = 0;
    int16_t NoStationSource = 0;
    int16_t NoStationCible = 0;
    std::string GUID;
    std::string AdresseCible;
    int32_t PortCible = 0;
    int32_t *Pause = nullptr; // the change's pause; null: the options' own for each send
};

// Sends header & Texte and journals Texte; answers whether the datagram left.
bool EnvoyerUnRecord(const Destination &d, int16_t NoFic, int16_t OP, const std::string &Texte,
                     const std::string &SubAppelant);

} // namespace contexts
