// The datagram path of a target over real data files: the listeners' read
// handlers, the frame, target apply and the acknowledgement handling.
// Input: datagrams separated by the separator line. The first character of
// each says where it arrives ('L': the local listener, where
// acknowledgements and wake-ups come; any other: the remote listener, where
// data and link tests come); the rest is the datagram as it came from the
// admitted peer 127.0.0.2. After each datagram the clock moves past the
// quiet time and target apply and acknowledgement handling run one pass.
// Every data file of the codec and the queue files exist for two stations
// and outlive the inputs, as they outlive the datagrams of a running target;
// the transactions and the journal start afresh with each input. Answers go
// to sockets that take every datagram and send nothing.
#include "FuzzSupport.h"

#include "codec/ExpediteursAdmis.h"
#include "codec/Layouts.h"
#include "engine/Acquittements.h"
#include "engine/Cible.h"
#include "engine/CrochetsMoteur.h"
#include "engine/DataSenders.h"
#include "engine/Frm_MainBis.h"
#include "engine/Reception.h"
#include "engine/TargetApply.h"
#include "foundation/Clock.h"
#include "mainwindow/Frm_Main_Tableur.h"
#include "platform/btrieve/btrcall.h"
#include "sitedata/BuffersBTR.h"
#include "sitedata/CatalogueBTR.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/Lib_Site.h"
#include "sitedata/OuvertureFichiersBTR.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <set>

namespace {

constexpr const char *Pair = "127.0.0.2";
constexpr int16_t NbStations = 2;

class PriseMuette : public engine::PriseEnvoi {
public:
    int32_t Resoudre(const std::string &hote, std::string &adresse) override
    {
        adresse = hote;
        return 0;
    }
    bool EstOuverte() const override { return ouverte_; }
    int32_t Ouvrir(const std::string &, const std::string &, int32_t) override
    {
        ouverte_ = true;
        return 0;
    }
    int32_t Fermer() override
    {
        ouverte_ = false;
        return 0;
    }
    int32_t Ecrire(const std::string &texte) override { return static_cast<int32_t>(texte.size()); }
    bool DonneesEnAttente() override { return false; }
    int32_t Lire(std::string &, int32_t) override { return 0; }
    int32_t DerniereErreur() const override { return 0; }
    std::string TexteDerniereErreur() const override { return {}; }

private:
    bool ouverte_ = false;
};

std::unique_ptr<QTemporaryDir> g_donnees;
std::unique_ptr<foundation::ManualClock> g_horloge;
std::unique_ptr<foundation::ScopedClock> g_portee;

bool CreerEtOuvrir(int16_t fic)
{
    InitStructureFichierBTR(fic, true);
    for (int16_t s = 0; s < NbStations; ++s) {
        std::string chemin = g_donnees->path().toStdString() + "/" + NomFichierBTR(fic, s);
        chemin.push_back('\0');
        char bloc[BTR_POS_BLOCK_SIZE] = {};
        uint32_t lng = sizeof PbTBtrSpecFichier;
        if (BTRCALL(B_CREATE, bloc, &PbTBtrSpecFichier, &lng, chemin.data(), BTR_KEY_BUFFER_SIZE, 0) != 0)
            return false;
    }
    FichierPervasiveOuvrir(1, NbStations, fic, 0);
    return true;
}

void Passe()
{
    g_horloge->advance(2500);
    engine::Frm_MainBis().Timer_03_Cible_DataArrival.SetEnabled(true);
    engine::Timer_03_Cible_DataArrival_Timer();
    engine::Frm_MainBis().Timer_04_Source_SupprimerTraitement.SetEnabled(true);
    engine::Timer_04_Source_SupprimerTraitement_Timer();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::Application(argc, argv);
    g_horloge = std::make_unique<foundation::ManualClock>(QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)), 100000);
    g_portee = std::make_unique<foundation::ScopedClock>(*g_horloge);
    // The record manager syncs every write: a memory file system keeps it quick.
    g_donnees = std::make_unique<QTemporaryDir>(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                                    ? QStringLiteral("/dev/shm/tandrel-fuzz-XXXXXX")
                                                    : QDir::tempPath() + QStringLiteral("/tandrel-fuzz-XXXXXX"));
    PbTBtrFichiers = {};
    InitGeneralData();
    Data_Folder = g_donnees->path().toStdString() + "\\";
    PbTSite.Bases[0].NbStation = NbStations;
    IndexBaseCourante = 0;
    std::set<int16_t> fichiers = {65, 66, 67};
    for (const codec::Layout *l : codec::TousLesLayouts())
        fichiers.insert(l->NoFic);
    for (int16_t fic : fichiers)
        if (!CreerEtOuvrir(fic))
            fuzz::Faute("a data file could not be created");

    PbBInitTerminee = true;
    PbBTracerDonneesRecues = true;
    state::FrmSetup.TexteUDPIPOut[0].SetText(Pair);
    state::FrmSetup.TexteComputerNameAdresse = {"CIBLE", "127.0.0.3"};
    engine::InstallerCible();
    engine::DefinirRaccordsEnvoi(
        {[](const std::string &, int16_t) { return std::make_unique<PriseMuette>(); }, {}, {}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    engine::OublierTransactionsCible();
    codec::OublierExpediteurs();
    InitGeneral_01_Tableur();
    for (const std::string &partie : fuzz::ToutesLesParties(data, size)) {
        if (partie.empty())
            continue;
        const std::string texte = partie.substr(1);
        const options::DatagrammeRecu d{texte, static_cast<int32_t>(texte.size()), Pair, 23900};
        if (partie[0] == 'L')
            engine::SocketWrenchUDPInPosteSource_OnRead(0, d);
        else
            engine::SocketWrenchUDPInPosteCible_OnRead(0, d);
        Passe();
    }
    fuzz::ViderJournaux();
    return 0;
}
