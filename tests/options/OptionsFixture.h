#pragma once
// A clean options form for each test: the controls at their values before
// loading, the station and period lists filled as the form's general
// initialisation fills them, every flag and timing down, the options file in
// a fresh folder, and a recording network in place of the real handlers
// (the address box copies this computer's address, as the network's does).
#include "options/FrmSetup_Options.h"
#include "options/FrmSetup_Settings.h"
#include "options/GestionnairesReseau.h"
#include "RemettreOptions.h"

#include "codec/StationPairs.h"
#include "foundation/FormState.h"
#include "foundation/MailSeam.h"
#include "foundation/MailSettings.h"
#include "sitedata/FrmSetup_InitGeneral.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <initializer_list>
#include <string>
#include <vector>

// How many times the pattern appears in the text.
inline int Occurrences(const std::string &texte, const std::string &motif)
{
    int n = 0;
    for (size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1))
        ++n;
    return n;
}

class OptionsTest : public ::testing::Test {
protected:
    static constexpr const char *AdresseDuPoste = "192.0.2.7";

    void SetUp() override
    {
        ASSERT_TRUE(dossier_.isValid());
        Remettre();
        DossierConfig = dossier_.path().toStdString() + "/";
        state::FrmSetup.TexteComputerNameAdresse = {"POSTE", AdresseDuPoste};
        FrmSetup_InitListes();
        installerReseau();
    }
    void TearDown() override { Remettre(); }

    static void Remettre() { RemettreOptions(); }

    // What the network's handlers were asked, in order; a listener's line
    // shows the address and port in its boxes at that moment.
    void installerReseau()
    {
        auto &r = options::Reseau();
        auto &f = state::FrmSetup;
        r.CheckReseauOut_Click = [this, &f](int i) {
            appels.push_back("pair " + std::to_string(i) + (f.CheckReseauOut[i].Ticked() ? " actif" : " inactif"));
        };
        const auto ecoute = [this](const char *nom, auto &actif, auto &ip, auto &port) {
            return [this, nom, &actif, &ip, &port](int i) {
                appels.push_back(std::string(nom) + " " + std::to_string(i) +
                                 (actif[i].Ticked() ? " sur " + ip[i].Text() + ":" + port[i].Text() : " fermee"));
            };
        };
        r.CheckReseauInLocal_Click = ecoute("locale", f.CheckReseauInLocal, f.TexteUDPIPInLocal, f.TexteUDPPortInLocal);
        r.CheckReseauInDistant_Click =
            ecoute("distante", f.CheckReseauInDistant, f.TexteUDPIPInDistant, f.TexteUDPPortInDistant);
        r.CheckReseauInAdresseIPDuPosteLocal_Click = [&f](int i) {
            if (f.CheckReseauInAdresseIPDuPosteLocal[i].Ticked())
                f.TexteUDPIPInLocal[i].SetText(f.TexteComputerNameAdresse[1]);
        };
        r.CheckReseauInAdresseIPDuPosteDistant_Click = [&f](int i) {
            if (f.CheckReseauInAdresseIPDuPosteDistant[i].Ticked())
                f.TexteUDPIPInDistant[i].SetText(f.TexteComputerNameAdresse[1]);
        };
    }

    std::string fichier() const { return FrmSetup_FichierOptions(); }

    // Writes the options file as the program writes settings files (CRLF).
    void ecrireFichier(std::initializer_list<std::string> lignes) const
    {
        std::string texte;
        for (const std::string &l : lignes)
            texte += l + "\r\n";
        ecrireOctets(texte);
    }
    void ecrireOctets(const std::string &octets) const
    {
        QFile f(QString::fromStdString(fichier()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(octets.data(), static_cast<qint64>(octets.size()));
    }
    std::string lireOctets() const
    {
        QFile f(QString::fromStdString(fichier()));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll().toStdString();
    }

    // The log lines so far, one text.
    static std::string log()
    {
        std::string t;
        for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items())
            t += l + "\n";
        return t;
    }
    static int compter(const std::string &texte, const std::string &motif) { return Occurrences(texte, motif); }

    std::vector<std::string> appels;

private:
    QTemporaryDir dossier_;
};
