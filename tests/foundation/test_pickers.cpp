// The file dialog of "Log technique...", as a person sees it: French sizes,
// dates and types, and no column header cut.
#include "foundation/Pickers.h"
#include "platform/ui/QtFrench.h"
#include "tests/common/AttendreEvenements.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeView>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The cells of the row named `nom` in the dialog's list, or nothing.
QStringList Ligne(QTreeView *liste, const QString &nom)
{
    const QAbstractItemModel *modele = liste->model();
    const QModelIndex racine = liste->rootIndex();
    for (int ligne = 0; ligne < modele->rowCount(racine); ++ligne) {
        if (modele->index(ligne, 0, racine).data().toString() != nom)
            continue;
        QStringList cellules;
        for (int colonne = 0; colonne < modele->columnCount(racine); ++colonne)
            cellules << modele->index(ligne, colonne, racine).data().toString();
        return cellules;
    }
    return {};
}

} // namespace

TEST(DialogueLog, ShowsSizesDatesAndTypesInFrenchWithWholeHeaders)
{
    QTemporaryDir dossier;
    ASSERT_TRUE(dossier.isValid());
    QFile log(dossier.filePath("20261214.Log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(QByteArray(1234, 'x'));
    log.flush();
    ASSERT_TRUE(log.setFileTime(QDateTime(QDate(2026, 12, 14), QTime(9, 5)), QFileDevice::FileModificationTime));
    log.close();
    ASSERT_TRUE(QDir(dossier.path()).mkdir("Ancien"));

    QTranslator *traduction = platform::ui::InstallQtFrench();
    PickerRequest req;
    req.initialFolder = dossier.path().toStdString() + "/";
    req.filter = "Logs|*.log";
    std::unique_ptr<QFileDialog> dialogue(DialogueFichierAOuvrir(req));
    auto *liste = dialogue->findChild<QTreeView *>();
    ASSERT_NE(liste, nullptr);
    // Qt's dialog restores the widths of an earlier session (English
    // headers are shorter): they must not cut today's.
    for (int colonne = 0; colonne < liste->header()->count(); ++colonne)
        liste->header()->resizeSection(colonne, 30);
    dialogue->show();
    ASSERT_TRUE(testwait::Attendre([&] { return !Ligne(liste, "20261214.Log").isEmpty(); }));

    EXPECT_EQ(Ligne(liste, "20261214.Log").join(" | ").toStdString(), "20261214.Log | 1,2 ko | Fichier LOG | 14/12/2026 09:05");
    const QStringList ancien = Ligne(liste, "Ancien");
    ASSERT_EQ(ancien.size(), 4);
    EXPECT_EQ(ancien[1].toStdString(), "");
    EXPECT_EQ(ancien[2].toStdString(), "Dossier de fichiers");

    testwait::LaisserPasser(50);
    const QHeaderView *entetes = liste->header();
    for (int colonne = 0; colonne < entetes->count(); ++colonne) {
        const QString texte = entetes->model()->headerData(colonne, Qt::Horizontal).toString();
        // The header's own measure: its text, margins and sort arrow.
        EXPECT_GE(entetes->sectionSize(colonne), entetes->sectionSizeHint(colonne)) << texte.toStdString();
    }
    if (traduction) {
        EXPECT_EQ(entetes->model()->headerData(1, Qt::Horizontal).toString().toStdString(), "Taille");
        QCoreApplication::removeTranslator(traduction);
        delete traduction;
    }
}
