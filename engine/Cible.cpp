/*
 * Registers callbacks and changes nothing else: InstallerCible fills the entries through which the
 * timers, the listeners and the acknowledgement code reach their handlers, then gives each send
 * socket its own read and error handler. The handlers run later, when a timer ticks or a socket
 * has something to report.
 */
#include "engine/Cible.h"

#include "codec/Tableur.h"
#include "engine/Acquittements.h"
#include "engine/CrochetsMoteur.h"
#include "engine/Reception.h"
#include "engine/SourceQueue.h"
#include "engine/SourceRaccords.h"
#include "engine/TargetApply.h"
#include "options/Ecoutes.h"
#include "options/PeersEmission.h"

namespace engine {

namespace {

constexpr int32_t LectureEnvoi = 2048;

// The send socket of a link: what arrives on it tells whether the link is usable.
void SurveillerPriseEnvoi(int Index)
{
    platform::udp::Socket &s = options::SocketWrenchUDPOutPosteSource(Index);
    // The lambda keeps a reference to the socket, which must therefore outlive it, while Index is
    // copied because the parameter ends with this call.
    s.OnRead = [&s, Index] {
        std::string rebut;
        // Only what Read returns goes on to the handler; the bytes land in rebut and are dropped.
        SocketWrenchUDPOutPosteSource_OnRead(Index, s.Read(rebut, LectureEnvoi));
    };
    s.OnError = [Index](int, const std::string &texte) {
        SocketWrench_OnError("SocketWrenchUDPOutPosteSource_OnError", Index, texte);
    };
}

} // namespace

void InstallerCible()
{
    Crochets().Timer_03_Cible_DataArrival = &Timer_03_Cible_DataArrival_Timer;
    Crochets().Timer_04_Source_SupprimerTraitement = &Timer_04_Source_SupprimerTraitement_Timer;
    RaccordsSourceMoteur().TraiterAcquittementsEnAttente = &TraiterAcquittementsEnAttente;
    codec::DefinirFermetureAcquittee(&AcquittementSource);
    options::DefinirLectureEcoutesDistantes(&SocketWrenchUDPInPosteCible_OnRead);
    options::DefinirLectureEcoutesLocales(&SocketWrenchUDPInPosteSource_OnRead);
    for (int i = 0; i < options::NbPeers; ++i)
        SurveillerPriseEnvoi(i);
}

} // namespace engine
