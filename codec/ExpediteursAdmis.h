#pragma once
// Who may send to this computer's listeners: the send peers' addresses and
// the "accepted sources" option. A datagram from anyone else is dropped, with
// a "Warning:" line that names the sender at most once a minute. Anyone may
// send from any address: the senders dropped are kept in a table of fixed
// size, and the lines come at a bounded rate, however many senders there are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace codec {

// The sender (a dotted address) is a configured send peer or an accepted source.
bool ExpediteurAdmis(const std::string &adresse);
// The sender is one of the "accepted sources" (admitted for every peer).
bool SourceAcceptee(const std::string &adresse);
// The send peers (0 to 15) whose address is the sender's, in order.
std::vector<int16_t> LiensDeLExpediteur(const std::string &adresse);
// Wake-up datagrams are also taken from this computer's own addresses.
bool ReveilAdmis(const std::string &adresse);
// This computer's own addresses: its interfaces' and the loopback network's.
bool EstAdresseDeCePoste(const std::string &adresse);

// Where an answer goes: the host a "<Response:" names when it is admitted,
// else the address the question came from. A name is taken only when it is
// a send peer's or an accepted source's, as last resolved: none is looked up
// for a datagram.
std::string HoteDeReponse(const std::string &hoteResponse, const std::string &adresseExpediteur);

// Names in the send peers' addresses and the accepted sources are resolved
// ahead, each by a thread of its own, and again a minute after: no datagram
// waits on a name server. Until its first lookup answers, a name stands for
// no address. Starts the lookups of the names that are new or due again: at
// start and whenever those settings change.
void ResoudreNomsDesReglages();
// The lookups under way.
size_t ResolutionsEnCours();

// Writes the "Warning:" line of a dropped datagram, at most one a minute per
// sender, with the count dropped since the last line, and for the first few
// senders of a minute only; the datagrams of the others are counted in one
// line at the minute's end.
void SignalerExpediteurRefuse(const std::string &adresse, int32_t port, const std::string &SubAppelant);
// The senders not admitted remembered at most (the one met longest ago is
// forgotten first), and the senders named in a minute.
constexpr size_t ExpediteursRefusesGardes = 256;
constexpr int ExpediteursRefusesNommesParMinute = 10;
// Writes the count of the senders not named once their minute is over (a
// timer calls it, so that the last minute of a flood is told too).
void ResumerExpediteursRefuses();
// The senders not admitted remembered now.
size_t ExpediteursRefusesRetenus();

// The entries of the "accepted sources" text: names or addresses separated
// by ";", "," or blanks.
std::vector<std::string> SourcesAcceptees();

// Forgets the names resolved and the warnings written (a new configuration);
// a lookup under way is let go.
void OublierExpediteurs();

} // namespace codec
