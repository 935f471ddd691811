#pragma once
// The read and error handlers of the engine form's sockets: what arrives on
// the remote listeners (link-test questions and answers, data) and on the
// local listeners (acknowledgements, wake-ups) is answered, recorded or
// queued for the workers, which the handlers wake by their launch flags.
//
// A data datagram waits in the reception queue as a frame of at most 5120
// characters: its text with every end mark in it escaped, then the end mark,
// in its own size; the frame is kept as five slices of up to 1024 characters
// (empty past its end) in the lists i, i + 4, i + 8, i + 12 and i + 16 of
// listener i, and its sender in ListeExpediteursArrivee[i], so the six lists
// always move together.
#include "options/Ecoutes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

inline const std::string FinDeTrame = "<%Fin%>";
inline const std::string FinDeTrameEchappee = "<%F%i%n%>";
constexpr int LongueurTranche = 1024;
constexpr int NbTranches = 5;

// The frame of a text (the escaped text and the end mark); nothing when they
// do not fit in 5120 characters (the text is never cut).
std::optional<std::string> Encadrer(const std::string &texte);
// The message of a frame: the text before its first end mark, escaped marks
// turned back in the letter case they came in. Nothing when the frame holds no end mark after its first
// character (a frame that lost its end).
std::optional<std::string> Decadrer(const std::string &trame);

// Remote listener Index (0 to 3): a datagram from an admitted sender.
void SocketWrenchUDPInPosteCible_OnRead(int Index, const options::DatagrammeRecu &datagramme);
// Local listener Index (0 to 3): a datagram from an admitted sender or a
// wake-up from this computer.
void SocketWrenchUDPInPosteSource_OnRead(int Index, const options::DatagrammeRecu &datagramme);
// The send socket of link Index gave `lu` on a read (-1: the read failed).
void SocketWrenchUDPOutPosteSource_OnRead(int Index, int32_t lu);

// The error handlers of the five socket arrays, by their names
// ("SocketWrenchUDPInPosteCible_OnError", ...): one "Err:" line each.
void SocketWrench_OnError(const std::string &gestionnaire, int Index, const std::string &description);

// The acknowledgement queue with the sender of each entry.
void AjouterAcquittement(const std::string &texte, const std::string &expediteur);
// Takes the oldest entry; false when the queue is empty.
bool PrendreAcquittement(std::string &texte, std::string &expediteur);
// Whether an entry waits.
bool AcquittementEnAttente();

// Trims a monitor list (more than 500 lines: back to 99) and puts a line
// for the text at its top.
void LigneMoniteur(int liste, const std::string &texte, bool ajouter);

} // namespace engine
