// The options file: whatever it holds, loading it and saving it again gives
// a file that loads and saves to the very same bytes (the save of what was
// loaded is a fixed point). Input: the file's bytes. No network handler is
// installed, so loading binds and activates nothing.
#include "FuzzSupport.h"

#include "options/FrmSetup_Settings.h"
#include "sitedata/FrmSetup_InitGeneral.h"
#include "tests/options/RemettreOptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dossier;

// A fresh options form, as at the program's start, over the scratch folder.
void NouveauFormulaire()
{
    RemettreOptions();
    DossierConfig = g_dossier->path().toStdString() + "/";
    state::FrmSetup.TexteComputerNameAdresse = {"POSTE", "192.0.2.7"};
    FrmSetup_InitListes();
}

std::string Lire(const std::string &chemin)
{
    QFile f(QString::fromStdString(chemin));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

std::string ChargerPuisSauver()
{
    NouveauFormulaire();
    FrmSetup_InitSettings();
    FrmSetup_SaveSettings();
    return Lire(FrmSetup_FichierOptions());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::Application(argc, argv);
    g_dossier = std::make_unique<QTemporaryDir>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    NouveauFormulaire();
    {
        QFile f(QString::fromStdString(FrmSetup_FichierOptions()));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    const std::string premiere = ChargerPuisSauver();
    const std::string seconde = ChargerPuisSauver();
    if (premiere != seconde)
        fuzz::Faute("loading and saving the saved options file changed it");
    fuzz::ViderJournaux();
    return 0;
}
