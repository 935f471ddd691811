// Every button of the program's dialogs shows its whole text: none is drawn
// narrower than its label, at the program's fonts and with Qt's own texts in
// French, the modal boxes too.
#include "mainwindow/FrmAbout.h"
#include "mainwindow/FrmSelectBase.h"

#include "engine/Frm_MainBis.h"
#include "foundation/WindowServices.h"
#include "options/FrmSetup.h"
#include "options/FrmSetup_Options.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtFrench.h"
#include "sitedata/FrmSetup_InitGeneral.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>

namespace {

// The buttons whose drawn text is wider than the room the style leaves for
// it, each looked at on its own page of the dialog's tabs.
std::string BoutonsCoupes(QWidget &dialogue)
{
    std::string coupes;
    for (QPushButton *b : dialogue.findChildren<QPushButton *>()) {
        for (QWidget *c = b; c && c != &dialogue; c = c->parentWidget())
            if (auto *pages = qobject_cast<QStackedWidget *>(c->parentWidget()))
                pages->setCurrentWidget(c);
        QApplication::processEvents();
        if (!b->isVisibleTo(&dialogue) || b->text().isEmpty())
            continue;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect place = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        QString texte = b->text();
        texte.remove(QLatin1Char('&'));
        const int largeur = b->fontMetrics().horizontalAdvance(texte);
        if (largeur > place.width())
            coupes += texte.toStdString() + " (" + std::to_string(largeur) + " > " + std::to_string(place.width()) +
                      ") ";
    }
    return coupes;
}

TEST(DialogButtons, EveryLabelFitsItsButton)
{
    std::unique_ptr<QTranslator> francais(platform::ui::InstallQtFrench());
    ASSERT_NE(francais, nullptr) << "qtbase_fr missing (scripts/install-deps.sh)";
    FrmSetup_InstallerGestionnaires();
    FrmSetup_InitListes();
    const struct {
        const char *nom;
        std::function<QWidget *()> ouvrir;
    } dialogues[] = {
        {"FrmAbout", [] { return static_cast<QWidget *>(AfficherFrmAbout(nullptr)); }},
        {"FrmSelectBase", [] { return static_cast<QWidget *>(new FrmSelectBase(nullptr, 1.0f)); }},
        {"FrmSelectBase 1.25", [] { return static_cast<QWidget *>(new FrmSelectBase(nullptr, 1.25f)); }},
        {"FrmSetup",
         [] {
             auto *f = new FrmSetup;
             LookFenetre(f);
             return static_cast<QWidget *>(f);
         }},
    };
    for (const auto &d : dialogues) {
        SCOPED_TRACE(d.nom);
        std::unique_ptr<QWidget> w(d.ouvrir());
        w->show();
        QApplication::processEvents();
        EXPECT_EQ(BoutonsCoupes(*w), "");
    }

    // The modal ones are looked at while they wait for their answer, then
    // answered by their first button.
    namespace mb = platform::ui::mb;
    const struct {
        const char *nom;
        std::function<void()> ouvrir;
    } modales[] = {
        {"start-up question", [] { engine::QuestionApplicationDejaLancee("POSTE-AUTRE"); }},
        {"quit question",
         [] { platform::ui::MsgBox("Voulez-vous quitter le programme ?", mb::YesNo + mb::Question, "Tools Tandrel"); }},
        {"save question",
         [] { platform::ui::MsgBox("Enregistrer les options ?", mb::YesNoCancel + mb::Question, "Tools Tandrel"); }},
        {"notice", [] { platform::ui::MsgBox("Aucun programme ne peut ouvrir le fichier", mb::OKCancel, "Log"); }},
    };
    for (const auto &m : modales) {
        SCOPED_TRACE(m.nom);
        std::string coupes = "never shown";
        QTimer::singleShot(0, [&coupes] {
            QWidget *boite = QApplication::activeModalWidget();
            if (!boite)
                return;
            coupes = BoutonsCoupes(*boite);
            const QList<QPushButton *> boutons = boite->findChildren<QPushButton *>();
            if (!boutons.isEmpty())
                boutons.front()->click();
        });
        m.ouvrir();
        EXPECT_EQ(coupes, "");
    }
    engine::DechargerFrm_MainBis();
}

} // namespace
