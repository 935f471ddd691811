// A send peer's line of the options dialog on a real display, under a
// window manager, as the handbook's operator fills it: the pointer clicks
// and the keys of the X server (xdotool). A ticked line is locked, so the
// line is filled first and then ticked; ticked first, it is unticked,
// filled and ticked again. Its link is tested only once it is ticked, and
// no caption moves a column under the pointer.
#include "tests/common/AttendreEvenements.h"
#include "tests/display/ProgrammeSousGestionnaire.h"
#include "tests/options/RemettreOptions.h"
#include "tests/options/Saisie.h"

#include "codec/DataSender.h"
#include "engine/DataSenders.h"
#include "options/FrmSetup.h"
#include "options/FrmSetup_Commandes.h"
#include "options/PeersEmission.h"
#include "platform/ui/TabControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QWindow>

namespace {

class LignesEmission : public ProgrammeSousGestionnaire {
protected:
    void SetUp() override
    {
        xdotool_ = QStandardPaths::findExecutable("xdotool");
        ProgrammeSousGestionnaire::SetUp();
    }
    void TearDown() override
    {
        if (XvfbInstalle()) {
            delete FrmSetup_Vue();
            options::OublierPeers();
            codec::DefinirEnvoiDonnees(nullptr);
        }
        ProgrammeSousGestionnaire::TearDown();
        RemettreOptions();
    }
    // The options dialog, and the network as the program has it: the peers'
    // boxes and the data sender of their link tests.
    void brancherOptions() override
    {
        BrancherLiensFrmSetup();
        options::InstallerGestionnairesReseau();
        engine::InstallerEnvoiDonnees();
    }

    // A click of the pointer on W, as a person aims it.
    void cliquer(QWidget *w)
    {
        if (xdotool_.isEmpty()) {
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                b->click();
            else
                Cliquer(w);
            return;
        }
        // A box is clicked on its square, at its left.
        QPoint ici = w->rect().center();
        if (qobject_cast<QCheckBox *>(w))
            ici.setX(w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) / 2 + 1);
        const QPoint p = w->mapToGlobal(ici);
        QProcess::execute(xdotool_, {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    }
    // The keys of TEXTE typed into the box W as a person types them, after a
    // click into it; answers once the box holds what it takes of them.
    void taper(QLineEdit *w, const QString &texte)
    {
        const bool ouverte = w->isEnabled() && !w->isReadOnly();
        cliquer(w);
        if (ouverte)
            testwait::Attendre([&] { return w->hasFocus(); });
        if (xdotool_.isEmpty() || !w->hasFocus()) {
            w->selectAll();
            Taper(w, texte);
        } else {
            // What the box held is replaced, as a person selects it first.
            QProcess::execute(xdotool_, {"key", "ctrl+a"});
            QProcess::execute(xdotool_, {"type", "--delay", "20", texte});
        }
        // A locked box is given a moment in which it would take the keys.
        testwait::Attendre([&] { return w->text() == texte; }, ouverte ? tests::kLimiteDAttenteMs : 500);
    }
    // The left edge of each column of line I, in the dialog's coordinates.
    std::vector<int> colonnes(FrmSetup &d, int i)
    {
        std::vector<int> x;
        for (QWidget *w : std::initializer_list<QWidget *>{
                 d.TexteUDPLibOut[static_cast<size_t>(i)], cellule(d, i, 2),
                 cellule(d, i, 3), champ<QComboBox>(d, "ComboStationSource00", i),
                 champ<QComboBox>(d, "ComboStationCible05", i), champ<QCheckBox>(d, "CheckReseauOutConnected", i)})
            x.push_back(w ? w->mapTo(&d, QPoint(0, 0)).x() : -1);
        return x;
    }
    template <class W> static W *champ(FrmSetup &d, const char *nom, int i)
    {
        return d.findChild<W *>(QString("%1_%2").arg(nom).arg(i));
    }
    // The box in COLONNE of line I of the peers' grid ("Adresse" 2, "Port" 3).
    static QLineEdit *cellule(FrmSetup &d, int i, int colonne)
    {
        QWidget *libelle = d.TexteUDPLibOut[static_cast<size_t>(i)];
        auto *g = qobject_cast<QGridLayout *>(libelle->parentWidget()->layout());
        if (!g)
            return nullptr;
        int ligne = 0, c = 0, hauteur = 0, largeur = 0;
        g->getItemPosition(g->indexOf(libelle), &ligne, &c, &hauteur, &largeur);
        QLayoutItem *item = g->itemAtPosition(ligne, colonne);
        return item ? qobject_cast<QLineEdit *>(item->widget()) : nullptr;
    }
    // The day log and the lines not yet written, one text.
    std::string journal()
    {
        std::string t;
        for (const std::string &l : jour())
            t += l + "\n";
        for (const auto *l : {&state::Frm_MainBis.ListeLogTemp, &state::FrmSetup.ListeLog})
            for (const std::string &s : l->items())
                t += s + "\n";
        return t;
    }
    static size_t compter(const std::string &t, const std::string &motif)
    {
        size_t n = 0;
        for (size_t p = t.find(motif); p != std::string::npos; p = t.find(motif, p + 1))
            ++n;
        return n;
    }

    QString xdotool_;
};

TEST_F(LignesEmission, ALineIsFilledThenTickedAndNoCaptionMovesTheColumns)
{
    // The source's listener, whose address the target answers to.
    ini(onC("Cfg1/VN3_Tools_Tandrel.Ini"), {{"Periph_UDP_In_Distant", "Settings_00", "1|0|127.0.0.2|0|"}});
    Frm_Main f;
    ASSERT_TRUE(demarrer(f));
    ASSERT_TRUE(PbBDemarrageTermine);
    FrmSetup_Afficher(true, &f);
    FrmSetup &d = *FrmSetup_Vue();
    d.SftTabsOptions->setCurrentIndex(1);
    d.SftTabsReseauUDP->setCurrentIndex(0);
    ASSERT_TRUE(testwait::Attendre([&] { return d.windowHandle() && d.windowHandle()->isExposed(); }));
    d.activateWindow();
    testwait::LaisserPasser(300);
    const std::vector<int> place = colonnes(d, 1);

    const struct Cas {
        const char *nom;
        int ligne;
        bool cocheeDAbord; // ticked before it is filled
    } cas[] = {{"filled, then ticked", 1, false}, {"ticked, then filled", 2, true}};
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        const auto i = static_cast<size_t>(c.ligne);
        QCheckBox *actif = d.CheckReseauOut[i];
        QLineEdit *adresse = cellule(d, c.ligne, 2);
        QLineEdit *port = cellule(d, c.ligne, 3);
        ASSERT_NE(adresse, nullptr);
        ASSERT_NE(port, nullptr);
        const std::string vide = "(Blank address)";
        const std::string perdue = "Err: Connexion perdue (";
        // Ticks or unticks the line with the pointer, and waits for the
        // link test that a tick runs.
        const auto basculer = [&] {
            const int valeur = state::FrmSetup.CheckReseauOut[i].Value() == 1 ? 0 : 1;
            const size_t perdues = compter(journal(), perdue);
            cliquer(actif);
            ASSERT_TRUE(testwait::Attendre(
                [&] {
                    return state::FrmSetup.CheckReseauOut[i].Value() == valeur &&
                           (valeur == 0 || compter(journal(), perdue) > perdues);
                }))
                << journal();
            testwait::LaisserPasser(200);
        };

        if (c.cocheeDAbord) {
            // Ticked blank, the line is locked and its link tested at once:
            // the address it lacks is said. Unticked, it opens again.
            const size_t vides = compter(journal(), vide);
            basculer();
            EXPECT_EQ(compter(journal(), vide), vides + 1) << journal();
            EXPECT_TRUE(adresse->isReadOnly());
            EXPECT_FALSE(adresse->isEnabled());
            taper(adresse, "127.0.0.9");
            EXPECT_EQ(state::FrmSetup.TexteUDPIPOut[i].Text(), "");
            basculer();
            EXPECT_EQ(actif->text(), "Activer");
            EXPECT_EQ(colonnes(d, 1), place);
        }
        // Filled while unticked: nothing is tested, nothing is said.
        const std::string avant = journal();
        taper(adresse, "127.0.0.9");
        taper(port, "23999");
        EXPECT_EQ(state::FrmSetup.TexteUDPIPOut[i].Text(), "127.0.0.9");
        EXPECT_EQ(state::FrmSetup.TexteUDPPortOut[i].Text(), "23999");
        EXPECT_EQ(compter(journal(), vide), compter(avant, vide));
        EXPECT_EQ(compter(journal(), perdue), compter(avant, perdue));

        // Ticked, the line is taken: locked, and its link tested at the
        // address typed (nobody answers there).
        const std::string adresseTestee = "|AdresseIP:Port: 127.0.0.9:23999 ";
        const size_t testees = compter(journal(), adresseTestee);
        basculer();
        EXPECT_EQ(state::FrmSetup.CheckReseauOut[i].Value(), 1);
        EXPECT_EQ(compter(journal(), adresseTestee), testees + 1) << journal();
        EXPECT_EQ(compter(journal(), vide), compter(avant, vide));
        EXPECT_TRUE(adresse->isReadOnly());
        EXPECT_FALSE(port->isEnabled());
        EXPECT_FALSE(champ<QComboBox>(d, "ComboStationSource00", c.ligne)->isEnabled());
        EXPECT_EQ(colonnes(d, 1), place);

        // Unticked again: "Activer", and every column where it was.
        basculer();
        EXPECT_EQ(actif->text(), "Activer");
        EXPECT_TRUE(adresse->isEnabled());
        EXPECT_FALSE(adresse->isReadOnly());
        EXPECT_EQ(colonnes(d, 1), place);
    }
    FrmSetup_Afficher(false, &f);
}

} // namespace
