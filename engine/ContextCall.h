#pragma once
// What detail dispatch hands a change context, and the table of contexts by
// sender name that the contexts fill at start-up (they sit above the engine).
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct AppelContexte {
    // The ten common arguments, in their order.
    int16_t NoTandrel = 0;
    int16_t Operation = 0;
    std::string Cle;            // the object's identifier, untrimmed
    std::string GUID;
    int16_t NoStationSource = 0;
    int16_t NoStationCible = 0;
    std::string AdresseReponse; // "address:port" of the first active local listener
    std::string AdresseCible;
    int32_t PortCible = 0;
    bool Abandon = false;       // sticky: raised by any failed send, read back by dispatch

    // Extra arguments some contexts take.
    std::string ListeSongs;     // "<SongsId:", each id followed by a comma
    std::string CleDL;          // "<DLsId:"
    std::string Date, HeureInf, HeureSup, Stations;

    // Delivery: every end message carries "<Ref:" RefBase "-" n ">" (n counts the
    // brackets of this call from 1); the frame appends each reference it sent,
    // and dispatch keeps the row open until all of them are acknowledged.
    std::string RefBase;
    std::vector<std::string> RefsEnvoyees;
    // Songs the context sent (the Scheduler's running order); they count as
    // sent to this link and target station once the change is acknowledged.
    std::vector<std::string> MorceauxEnvoyes;
    // The pause after each datagram of this change, in ms: the options' pause
    // at its first send, then as the data sender raised it (0: not taken yet).
    int32_t Pause = 0;
};

using ContexteEnvoi = void (*)(AppelContexte &appel);

// Registers (or replaces) the sender of a name such as "Library_01_SongId".
void DefinirContexte(const std::string &nomEnvoi, ContexteEnvoi envoi);
// Answers the registered sender, or nullptr when that context is not built.
ContexteEnvoi ContexteNomme(const std::string &nomEnvoi);

} // namespace engine
