#pragma once
// Data files of the record manager itself, in a temporary data folder, opened
// through the Btrieve wrapper for stations 1 to n; the session is stopped and
// the open flags cleared at the end of each test.
#include "foundation/FormState.h"
#include "platform/btrieve/btrcall.h"
#include "sitedata/BuffersBTR.h"
#include "sitedata/CatalogueBTR.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/OuvertureFichiersBTR.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

class RealDataFilesTest : public ::testing::Test {
protected:
    // Creates each file for stations 1 to nbStations and opens it.
    void Ouvrir(const std::vector<int16_t> &fichiers, int16_t nbStations)
    {
        ASSERT_TRUE(dossier.isValid());
        btrseam::Defaut();
        btrseam::Attente = [](int32_t) {};
        PbTBtrFichiers = {};
        InitGeneralData();
        Data_Folder = dossier.path().toStdString() + "\\";
        fichiers_ = fichiers;
        stations_ = nbStations;
        for (int16_t fic : fichiers) {
            InitStructureFichierBTR(fic, true);
            for (int16_t s = 0; s < nbStations; ++s) {
                std::string chemin = dossier.path().toStdString() + "/" + NomFichierBTR(fic, s);
                chemin.push_back('\0');
                char bloc[BTR_POS_BLOCK_SIZE] = {};
                uint32_t lng = sizeof PbTBtrSpecFichier;
                ASSERT_EQ(BTRCALL(B_CREATE, bloc, &PbTBtrSpecFichier, &lng, chemin.data(),
                                  BTR_KEY_BUFFER_SIZE, 0),
                          0);
            }
            FichierPervasiveOuvrir(1, nbStations, fic, 0);
            for (int16_t s = 0; s < nbStations; ++s)
                ASSERT_TRUE(PbBBtrOuvert[s][fic]);
        }
    }

    void TearDown() override
    {
        char bloc[BTR_POS_BLOCK_SIZE] = {};
        uint32_t lng = 0;
        BTRCALL(B_STOP, bloc, nullptr, &lng, nullptr, 0, 0);
        for (int16_t fic : fichiers_)
            for (int16_t s = 0; s < stations_; ++s)
                PbBBtrOuvert[s][fic] = false;
        btrseam::Defaut();
        Data_Folder.clear();
    }

    // On a memory file system where there is one: every write of the record
    // manager is synced, which a loaded disk makes slow, and no test here
    // needs the data to outlive the machine.
    QTemporaryDir dossier{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                              ? QStringLiteral("/dev/shm/tandrel-XXXXXX")
                              : QDir::tempPath() + QStringLiteral("/tandrel-XXXXXX")};

private:
    std::vector<int16_t> fichiers_;
    int16_t stations_ = 0;
};
