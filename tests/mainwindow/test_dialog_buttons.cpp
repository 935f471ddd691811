// Every button of the program's dialogs shows its whole text: none is drawn
// narrower than its label, at the program's fonts.
#include "mainwindow/FrmAbout.h"
#include "mainwindow/FrmSelectBase.h"

#include "foundation/WindowServices.h"
#include "options/FrmSetup.h"
#include "options/FrmSetup_Options.h"
#include "sitedata/FrmSetup_InitGeneral.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionButton>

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
}

} // namespace
