#include "engine/Cible.h"

#include "codec/LinkState.h"
#include "codec/Tableur.h"
#include "engine/Acquittements.h"
#include "engine/CrochetsMoteur.h"
#include "engine/DataSenders.h"
#include "engine/Reception.h"
#include "engine/SourceQueue.h"
#include "engine/SourceRaccords.h"
#include "engine/TargetApply.h"
#include "options/Ecoutes.h"
#include "platform/udp/UdpSocket.h"

namespace engine {

namespace {

// A send socket of the senders over one socket of the UDP layer.
class PriseSysteme : public PriseEnvoi {
public:
    PriseSysteme() : s_(platform::udp::CreerSocket())
    {
        s_->OnError = [](int, const std::string &texte) {
            SocketWrench_OnError("SocketWrenchUDPOutPosteSource_OnError", -1, texte);
        };
    }
    int32_t Resoudre(const std::string &hote, std::string &adresse) override { return s_->Resolve(hote, adresse); }
    bool EstOuverte() const override { return s_->Handle() != -1; }
    int32_t Ouvrir(const std::string &adresseLocale, const std::string &hote, int32_t port) override
    {
        s_->LocalAddressToBind = adresseLocale;
        return s_->Connect(hote, port, platform::udp::Socket::ProtocoleUDP);
    }
    int32_t Fermer() override { return s_->Disconnect(); }
    int32_t Ecrire(const std::string &texte) override { return s_->Write(texte); }
    bool DonneesEnAttente() override { return s_->IsDataWaiting(); }
    int32_t Lire(std::string &texte, int32_t max) override { return s_->Read(texte, max); }
    int32_t DerniereErreur() const override { return s_->LastError(); }
    std::string TexteDerniereErreur() const override { return s_->LastErrorString(); }

private:
    std::unique_ptr<platform::udp::Socket> s_;
};

} // namespace

std::unique_ptr<PriseEnvoi> NouvellePriseSysteme() { return std::make_unique<PriseSysteme>(); }

void InstallerCible()
{
    Crochets().Timer_03_Cible_DataArrival = &Timer_03_Cible_DataArrival_Timer;
    Crochets().Timer_04_Source_SupprimerTraitement = &Timer_04_Source_SupprimerTraitement_Timer;
    RaccordsSourceMoteur().TraiterAcquittementsEnAttente = &TraiterAcquittementsEnAttente;
    codec::DefinirFermetureAcquittee(&AcquittementSource);
    options::DefinirLectureEcoutesDistantes(&SocketWrenchUDPInPosteCible_OnRead);
    options::DefinirLectureEcoutesLocales(&SocketWrenchUDPInPosteSource_OnRead);
}

void InstallerPrisesSysteme()
{
    DefinirRaccordsEnvoi({&NouvellePriseSysteme, &options::AdresseEmission,
                          [](int16_t n, bool utilisable) {
                              if (n >= 0 && n < NbEtatsLiaison)
                                  EtatLiaisonDe(n).Utilisable = utilisable ? VRAI : FAUX;
                          }});
    InstallerEnvoiDonnees();
}

} // namespace engine
