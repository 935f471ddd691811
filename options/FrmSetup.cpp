/*
 * Builds the options window out of nested tab pages and runs its life cycle: load, show, hide,
 * save, unload. The page builders tie the widgets to the shared state::FrmSetup through liaisons_,
 * so the options live in that state and the window is a view of it which rafraichir redraws.
 * FrmSetup_Charger makes the single form, kept in Vue, and Form_Load fills the state in a fixed
 * order. Closing the window by hand only hides it. FrmSetup_Decharger is what unloads it, and
 * Form_Unload then deals with modified options while the form still exists. PbBOptionsModifiees
 * and FrmSetupChargee decide whether there is anything to ask or to save.
 */
#include "options/FrmSetup.h"

#include "options/FrmSetup_Commandes.h"
#include "options/FrmSetup_Options.h"
#include "options/FrmSetup_Settings.h"
#include "options/PeersEmission.h"

#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/Clock.h"
#include "foundation/SettingsFiles.h"
#include "foundation/SystemInfo.h"
#include "foundation/WindowServices.h"
#include "foundation/WaitWithEvents.h"
#include "platform/text/Cp1252.h"
#include "platform/ui/FramePanel.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/TabControl.h"
#include "sitedata/FrmSetup_InitGeneral.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace {

using state::FrmSetupState;

// Literals with accents go through here, because they are decoded as UTF-8 into the QString that
// the widgets take.
QString u(const char *utf8) { return QString::fromUtf8(utf8); }

void Trace(const std::string &texte) { TraceLog(-1, -1, -1, texte); }

// A start-up step on the splash, while start-up steps are shown.
void Etape(const std::string &texte)
{
    // When start-up steps are not shown, neither the label changes nor are pending events
    // processed, so the load is not interrupted at this point.
    if (!PbBAffichageInit)
        return;
    state::FrmMsg.SetLabelMsgInit(texte);
    foundation::ProcessPendingEvents();
}

QLabel *Libelle(const QString &texte, QWidget *parent = nullptr)
{
    auto *l = new QLabel(texte, parent);
    return l;
}

// A width of 0 sets no fixed width and leaves the box to its layout.
QLineEdit *BoiteTexte(int largeur = 0)
{
    auto *e = new QLineEdit;
    if (largeur > 0)
        e->setFixedWidth(largeur);
    return e;
}

// A frame with a grid inside, below its header band.
QGridLayout *Grille(platform::ui::FramePanel *cadre)
{
    // The frame keeps room for its header band above its contents.
    auto *g = new QGridLayout(cadre);
    g->setContentsMargins(6, 4, 6, 6);
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(2);
    return g;
}

// One page of a tab control, holding a single widget.
QWidget *Page(QWidget *contenu)
{
    // Adding contenu to the layout makes the page its parent, so the content is deleted with the
    // page.
    auto *p = new QWidget;
    auto *l = new QVBoxLayout(p);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(contenu);
    return p;
}

// The position of a caption is the index of its CheckSettings entry and the number in its object
// name, so inserting or reordering captions changes which option a box drives. Entry 7 also gets
// the "RAZ Transfert" button in pageGeneral.
const char *const CaptionsOptions[FrmSetupState::NbOptions] = {
    "Activer l'envoi des données pour la synchronisation des bases",
    "Tracer dans le Log et à l'écran les vérifications des connexions",
    "Tracer la question",
    "Tracer la réponse",
    "Scheduler : Ne pas transférer les historiques",
    "Player :  Ne pas transférer les données",
    "Traces supplémentaires dans le Log",
    "Scheduler : Transférer les données sur les morceaux",
    "Tracer les entrées et sorties des Timers dans le Log",
    "Planner : Transférer les campagnes",
    "Tracer dans le Log les données reçues",
    "Tracer dans le Log les données envoyées",
    "Relancer le programme toutes les nuits",
};

// Indexed by parameter number. Entry 0 is empty because parameter 0 has its own wording and the
// loop that reads this table runs from 1 to 9.
const char *const LibellesDelais[10] = {"",        "Library",    "Production", "Scheduler", "Planner",
                                        "Player",  "Tools Data", "Tools FTP",  "Tools GIE", "Tools VT"};

// An empty caption still gives a tick box bound to its CheckEmail entry; only the wording is
// blank.
const char *const CaptionsEmails[FrmSetupState::NbEmails] = {
    "Lancement du programme", "Fin du programme", "Problème de communcation entre 2 Tools Tandrel", "", "", "", ""};

// The one form, or null. Being a QPointer, it also falls back to null when Qt deletes the form
// along with its parent window.
QPointer<FrmSetup> Vue;

} // namespace

// Builds the widgets and their bindings only. Initial values, the title and the current pages come
// from Form_Load, which FrmSetup_Charger calls once Vue points to the form.
FrmSetup::FrmSetup(QWidget *parent) : QDialog(parent)
{
    setObjectName("FrmSetup");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);

    auto *racine = new QVBoxLayout(this);
    racine->setContentsMargins(4, 2, 4, 4);
    racine->setSpacing(4);

    auto *barre = new QMenuBar(this);
    QMenu *menu = barre->addMenu("Menu");
    MnuMainSave = menu->addAction("Enregistrer");
    menu->addSeparator();
    MnuMainFermer = menu->addAction("Fermer");
    // Passing this as the context ends the connection with the form, so the lambda cannot run on a
    // deleted one.
    connect(MnuMainSave, &QAction::triggered, this, [this] { MnuMainSave_Click(); });
    connect(MnuMainFermer, &QAction::triggered, this, [this] { MnuMainFermer_Click(); });
    racine->setMenuBar(barre);

    SftTabsOptions = new platform::ui::TabControl;
    SftTabsOptions->setObjectName("SftTabsOptions");
    SftTabsOptions->addTab(pageGeneral(), u("Général"));
    SftTabsOptions->addTab(pagePeripheriques(), u("Périphériques divers"));
    SftTabsOptions->addTab(pageLog(), "Log");
    racine->addWidget(SftTabsOptions);

    auto *boutons = new QHBoxLayout;
    boutons->addStretch();
    CommandSave = new QPushButton("Enregistrer");
    CommandFermer = new QPushButton("Fermer");
    // Enter in a text box triggers the default button, so it hides the form and does not save.
    CommandFermer->setDefault(true);
    connect(CommandSave, &QPushButton::clicked, this, [this] { CommandSave_Click(); });
    connect(CommandFermer, &QPushButton::clicked, this, [this] { CommandFermer_Click(); });
    boutons->addWidget(CommandSave);
    boutons->addWidget(CommandFermer);
    racine->addLayout(boutons);

    // This has to follow the building of the tabs, since pagePeripheriques is what creates
    // SftTabsReseauUDP. The handler runs before the refresh, so that whatever it changes in the
    // state shows at once.
    connect(SftTabsReseauUDP, &platform::ui::TabControl::switched, this, [this](int onglet) {
        options::SftTabsReseauUDP_Switched(onglet);
        liaisons_.rafraichirTout();
    });

    setFixedSize(1010, HauteurFenetre);
}

// When the form dies with its parent window, FrmSetup_Decharger has not cleared Vue. Clearing it
// here keeps the rest of the destruction from being reached through FrmSetup_Vue.
FrmSetup::~FrmSetup()
{
    if (Vue == this)
        Vue = nullptr;
}

QWidget *FrmSetup::pageGeneral()
{
    auto &f = state::FrmSetup;
    auto *programme = new QWidget;
    auto *h = new QHBoxLayout(programme);
    h->setContentsMargins(2, 2, 2, 2);

    auto *generalites = new platform::ui::FramePanel(u("Généralités"));
    QGridLayout *g = Grille(generalites);
    // The next free grid row, shared by all the blocks below. Each block advances it, so a block
    // can be added or moved without renumbering the others.
    int ligne = 0;
    for (int i = 0; i < FrmSetupState::NbOptions; ++i) {
        auto *c = new QCheckBox(u(CaptionsOptions[i]));
        c->setObjectName(QString("CheckSettings_%1").arg(i));
        liaisons_.lier(c, f.CheckSettings[static_cast<size_t>(i)]);
        g->addWidget(c, ligne, 0, 1, 3);
        // The caption spans columns 0 to 2, which leaves column 3 of the same row free for the
        // button that goes with this option.
        if (i == 7) {
            CommandRAZTransfertMorceauxConducteur = new QPushButton("RAZ Transfert");
            connect(CommandRAZTransfertMorceauxConducteur, &QPushButton::clicked, this,
                    [] { FrmSetup_CommandRAZTransfertMorceauxConducteur_Click(); });
            g->addWidget(CommandRAZTransfertMorceauxConducteur, ligne, 3);
        }
        ++ligne;
    }
    // Adds one row of caption, box and unit, and moves ligne on through the reference capture. For
    // i = 3 the box is named TexteParametre_3, is bound to TexteParametre[3] and is captioned
    // "Scheduler" by the loop below.
    const auto parametre = [&](int i, const QString &libelle, const char *unite) {
        auto *e = BoiteTexte(60);
        e->setObjectName(QString("TexteParametre_%1").arg(i));
        liaisons_.lier(e, f.TexteParametre[static_cast<size_t>(i)]);
        g->addWidget(Libelle(libelle), ligne, 0, 1, 2);
        g->addWidget(e, ligne, 2);
        g->addWidget(Libelle(unite), ligne, 3);
        ++ligne;
    };
    parametre(0, u("Durée de la temporisation lors de la vérification de la connexion"), "ms");
    g->addWidget(Libelle(u("Temporisation des synhronisations:")), ligne++, 0, 1, 4);
    for (int i = 1; i <= 9; ++i)
        parametre(i, QString("      ") + LibellesDelais[i], "s");
    parametre(10, u("Temporisation lors des envois de données entre 2 Tools Tandrel"), "ms");
    auto *periode = new QComboBox;
    periode->setObjectName("ComboVerificationConnexion");
    liaisons_.lier(periode, f.ComboVerificationConnexion);
    g->addWidget(Libelle(u("Tester la connexion : Fréquence de vérification")), ligne, 0, 1, 2);
    g->addWidget(periode, ligne++, 2);
    auto *commandes = new QHBoxLayout;
    CommandPurgeGrid = new QPushButton("Purger Tableurs");
    CommandSupprimerGLIMx66 = new QPushButton("RAZ GLIM066");
    CommandSupprimerGLIMx67 = new QPushButton("RAZ GLIM067");
    connect(CommandPurgeGrid, &QPushButton::clicked, this, [] { FrmSetup_CommandPurgeGrid_Click(); });
    connect(CommandSupprimerGLIMx66, &QPushButton::clicked, this, [] { FrmSetup_CommandSupprimerGLIMx66_Click(); });
    connect(CommandSupprimerGLIMx67, &QPushButton::clicked, this, [] { FrmSetup_CommandSupprimerGLIMx67_Click(); });
    commandes->addWidget(CommandPurgeGrid);
    commandes->addWidget(CommandSupprimerGLIMx66);
    commandes->addWidget(CommandSupprimerGLIMx67);
    commandes->addStretch();
    g->addLayout(commandes, ligne++, 0, 1, 4);
    // ligne is now the first unused row. Giving it the stretch pushes the spare height below the
    // contents instead of spreading the rows apart.
    g->setRowStretch(ligne, 1);
    g->setColumnStretch(1, 1);

    auto *mails = new platform::ui::FramePanel("Envoi de mail");
    QGridLayout *m = Grille(mails);
    auto *adresses = BoiteTexte();
    adresses->setObjectName("TexteEmailsAdresses");
    liaisons_.lier(adresses, f.TexteEmailsAdresses);
    m->addWidget(Libelle("Emails"), 0, 0);
    m->addWidget(adresses, 0, 1);
    auto *smtps = new QCheckBox("SMTPS");
    liaisons_.lier(smtps, f.CheckSMTPS);
    m->addWidget(smtps, 1, 1);
    // Rows 0 and 1 hold the addresses and the SMTPS box, so box i sits on row 2 + i: box 2 is on
    // row 4. The test button and the stretch row follow from the same count.
    for (int i = 0; i < FrmSetupState::NbEmails; ++i) {
        auto *c = new QCheckBox(u(CaptionsEmails[i]));
        c->setObjectName(QString("CheckEmail_%1").arg(i));
        liaisons_.lier(c, f.CheckEmail[static_cast<size_t>(i)]);
        m->addWidget(c, 2 + i, 1);
    }
    CommandEmailTest = new QPushButton("Tester");
    CommandEmailTest->setToolTip(u("Tester l'envoi d'un mail à l'expéditeur"));
    connect(CommandEmailTest, &QPushButton::clicked, this, [] { FrmSetup_CommandEmailTest_Click(); });
    m->addWidget(CommandEmailTest, 2 + FrmSetupState::NbEmails, 1, Qt::AlignLeft);
    m->setRowStretch(3 + FrmSetupState::NbEmails, 1);

    h->addWidget(generalites, 3);
    h->addWidget(mails, 2);

    SftTabsGeneral = new platform::ui::TabControl;
    SftTabsGeneral->addTab(programme, "Programme");
    return Page(SftTabsGeneral);
}

// The network tabs are nested three deep: "Réseau" holds "UDP", which holds "Emission" and
// "Réception".
QWidget *FrmSetup::pagePeripheriques()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    auto *poste = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        auto *e = BoiteTexte(160);
        e->setReadOnly(true);
        e->setObjectName(QString("TexteComputerNameAdresse_%1").arg(i));
        // These two boxes are not bound through liaisons_. They are kept here so that rafraichir
        // can copy the computer's name and address into them.
        TexteComputerNameAdresse[static_cast<size_t>(i)] = e;
        poste->addWidget(Libelle(i == 0 ? "Nom du poste" : "Adresse IP locale"));
        poste->addWidget(e);
    }
    poste->addStretch();
    v->addLayout(poste);

    SftTabsReseauUDP = new platform::ui::TabControl;
    SftTabsReseauUDP->setObjectName("SftTabsReseauUDP");
    // The order of these two pages matters: Form_Load selects "Réception" by its index, 1.
    SftTabsReseauUDP->addTab(pageEmission(), "Emission");
    SftTabsReseauUDP->addTab(pageReception(), u("Réception"));
    SftTabsUDP = new platform::ui::TabControl;
    SftTabsUDP->addTab(Page(SftTabsReseauUDP), "UDP");
    SftTabsReseau = new platform::ui::TabControl;
    SftTabsReseau->addTab(Page(SftTabsUDP), u("Réseau"));
    v->addWidget(SftTabsReseau);
    return page;
}

QWidget *FrmSetup::pageEmission()
{
    auto &f = state::FrmSetup;
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(4);

    auto *test = new platform::ui::FramePanel(u("Test d'envoi de données"));
    QGridLayout *t = Grille(test);
    // Address and port get fixed widths of 140 and 60. The data box gets 0, so it is free to fill
    // column 4, the one that stretches.
    for (int i = 0; i < 3; ++i) {
        TexteUDPSendTest[static_cast<size_t>(i)] = BoiteTexte(i == 0 ? 140 : i == 1 ? 60 : 0);
        TexteUDPSendTest[static_cast<size_t>(i)]->setObjectName(QString("TexteUDPSendTest_%1").arg(i));
    }
    CommandUDPSendTest = new QPushButton("Envoyer");
    // The three texts are read at the moment of the click. They are not bound to the shared state,
    // so they exist only in these boxes.
    connect(CommandUDPSendTest, &QPushButton::clicked, this, [this] {
        FrmSetup_CommandUDPSendTest_Click(platform::text::fromQString(TexteUDPSendTest[0]->text()),
                                          platform::text::fromQString(TexteUDPSendTest[1]->text()),
                                          platform::text::fromQString(TexteUDPSendTest[2]->text()));
    });
    t->addWidget(Libelle("Adresse et Port"), 0, 0);
    t->addWidget(TexteUDPSendTest[0], 0, 1);
    t->addWidget(TexteUDPSendTest[1], 0, 2);
    t->addWidget(Libelle(u("Données")), 0, 3);
    t->addWidget(TexteUDPSendTest[2], 0, 4);
    t->addWidget(CommandUDPSendTest, 0, 5);
    t->setColumnStretch(4, 1);
    v->addWidget(test);

    auto *peers = new platform::ui::FramePanel("Emission vers les Tools Tandrel distants");
    QGridLayout *g = Grille(peers);
    g->setHorizontalSpacing(2);
    g->setVerticalSpacing(1);
    // Columns 0 to 3 hold the tick box, label, address and port. Pair j then takes columns 4 + 2j
    // (source) and 5 + 2j (target), so pair 2 is in columns 8 and 9, and the status comes right
    // after the last pair.
    const int colonnePaires = 4;
    g->addWidget(Libelle(u("Libellé")), 0, 1);
    g->addWidget(Libelle("Adresse"), 0, 2);
    g->addWidget(Libelle("Port"), 0, 3);
    for (int j = 0; j < FrmSetupState::NbPaires; ++j) {
        g->addWidget(Libelle("Source"), 0, colonnePaires + 2 * j, Qt::AlignHCenter);
        g->addWidget(Libelle("Cible"), 0, colonnePaires + 2 * j + 1, Qt::AlignHCenter);
    }
    const int colonneStatus = colonnePaires + 2 * FrmSetupState::NbPaires;
    g->addWidget(Libelle("Status"), 0, colonneStatus);
    for (int i = 0; i < FrmSetupState::NbTandrel; ++i) {
        const auto k = static_cast<size_t>(i);
        // Row 0 holds the column headings, so peer i is on row 1 + i.
        const int ligne = 1 + i;
        auto *actif = new QCheckBox;
        actif->setObjectName(QString("CheckReseauOut_%1").arg(i));
        liaisons_.lier(actif, f.CheckReseauOut[k]);
        CheckReseauOut[k] = actif;
        auto *libelle = BoiteTexte(100);
        libelle->setObjectName(QString("TexteUDPLibOut_%1").arg(i));
        liaisons_.lier(libelle, f.TexteUDPLibOut[k]);
        TexteUDPLibOut[k] = libelle;
        auto *adresse = BoiteTexte(110);
        liaisons_.lier(adresse, f.TexteUDPIPOut[k]);
        auto *port = BoiteTexte(46);
        liaisons_.lier(port, f.TexteUDPPortOut[k]);
        g->addWidget(actif, ligne, 0);
        // Unticked, the box is captioned "Activer": it is that wide from the
        // start, so that no column moves under the pointer.
        const QString legende = actif->text();
        // The size hint depends on the current text, so the wide caption is put in just for the
        // measurement. The caption the box had after its binding is then restored.
        actif->setText(QStringLiteral("Activer"));
        actif->setMinimumWidth(actif->sizeHint().width());
        actif->setText(legende);
        g->addWidget(libelle, ligne, 1);
        g->addWidget(adresse, ligne, 2);
        g->addWidget(port, ligne, 3);
        for (int j = 0; j < FrmSetupState::NbPaires; ++j) {
            const auto p = static_cast<size_t>(j);
            for (int c = 0; c < 2; ++c) {
                auto *liste = new QComboBox;
                liste->setFixedWidth(48);
                // The pair number is padded to two digits and the peer number is not: pair 3 of
                // peer 12 gives ComboStationSource03_12 or ComboStationCible03_12.
                liste->setObjectName(QString(c == 0 ? "ComboStationSource%1_%2" : "ComboStationCible%1_%2")
                                         .arg(j, 2, 10, QChar('0'))
                                         .arg(i));
                // The state is indexed by pair first and peer second, the reverse of the grid,
                // where the peer is the row.
                liaisons_.lier(liste, c == 0 ? f.ComboStationSource[p][k] : f.ComboStationCible[p][k]);
                g->addWidget(liste, ligne, colonnePaires + 2 * j + c);
            }
        }
        auto *connecte = new QCheckBox(u("Connecté"));
        connecte->setObjectName(QString("CheckReseauOutConnected_%1").arg(i));
        liaisons_.lier(connecte, f.CheckReseauOutConnected[k], true);
        g->addWidget(connecte, ligne, colonneStatus);
    }
    g->setRowStretch(1 + FrmSetupState::NbTandrel, 1);
    v->addWidget(peers, 1);
    return page;
}

// Both groups of listeners come out of one loop over a small table, so a change to the row layout
// applies to the local and the remote group alike.
QWidget *FrmSetup::pageReception()
{
    auto &f = state::FrmSetup;
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    // Holds pointers to the arrays of the shared state, not copies, so the bindings made from this
    // table remain valid after the table itself is gone.
    struct Groupe {
        const char *caption;
        std::array<state::CheckBoxState, 4> *actif;
        std::array<state::CheckBoxState, 4> *duPoste;
        std::array<state::TextBoxState, 4> *adresse;
        std::array<state::TextBoxState, 4> *port;
        // 0 for the local group and 1 for the remote one. It picks the reception list and its
        // purge button, and tells whether the accepted sources are shown.
        int liste;
    };
    const Groupe groupes[2] = {
        {"Réception des données locales (Library, Scheduler, Planner,Player, ...)", &f.CheckReseauInLocal,
         &f.CheckReseauInAdresseIPDuPosteLocal, &f.TexteUDPIPInLocal, &f.TexteUDPPortInLocal, 0},
        {"Réception des données distantes (Tools Tandrel)", &f.CheckReseauInDistant,
         &f.CheckReseauInAdresseIPDuPosteDistant, &f.TexteUDPIPInDistant, &f.TexteUDPPortInDistant, 1},
    };
    for (const Groupe &gr : groupes) {
        auto *cadre = new platform::ui::FramePanel(u(gr.caption));
        QGridLayout *g = Grille(cadre);
        for (int i = 0; i < FrmSetupState::NbEcoutes; ++i) {
            const auto k = static_cast<size_t>(i);
            auto *actif = new QCheckBox("Actif");
            liaisons_.lier(actif, (*gr.actif)[k]);
            auto *duPoste = new QCheckBox("Adresse IP du poste");
            duPoste->setToolTip(u("Utiliser automatiquement l'adresse IP du poste"));
            liaisons_.lier(duPoste, (*gr.duPoste)[k]);
            auto *adresse = BoiteTexte(130);
            liaisons_.lier(adresse, (*gr.adresse)[k]);
            auto *port = BoiteTexte(50);
            liaisons_.lier(port, (*gr.port)[k]);
            g->addWidget(actif, i, 0);
            g->addWidget(duPoste, i, 1);
            g->addWidget(adresse, i, 2);
            g->addWidget(port, i, 3);
        }
        // First row below the listeners, and later the row span of the list. With four listeners,
        // the local list spans rows 0 to 3 with "Purger" on row 4. The remote group puts the
        // accepted sources on row 4, so its list spans five rows and "Purger" moves to row 5.
        int ligne = FrmSetupState::NbEcoutes;
        if (gr.liste == 1) {
            auto *sources = BoiteTexte();
            sources->setObjectName("TexteSourcesAcceptees");
            sources->setToolTip(u("Adresses ou noms des autres postes admis, séparés par ;"));
            liaisons_.lier(sources, f.TexteSourcesAcceptees);
            g->addWidget(Libelle(u("Sources acceptées")), ligne, 0);
            g->addWidget(sources, ligne++, 1, 1, 3);
        }
        auto *liste = new QListWidget;
        liste->setObjectName(QString("ListeReception_%1").arg(gr.liste));
        liaisons_.lier(liste, f.ListeReception[static_cast<size_t>(gr.liste)]);
        auto *purger = new QPushButton("Purger");
        CommandPurgerListeReception[static_cast<size_t>(gr.liste)] = purger;
        // Copied by value because gr refers to a local table that no longer exists when the button
        // is clicked.
        const int index = gr.liste;
        connect(purger, &QPushButton::clicked, this, [index] { FrmSetup_CommandPurgerListeReception_Click(index); });
        g->addWidget(liste, 0, 4, ligne, 1);
        g->addWidget(purger, ligne, 4, Qt::AlignRight);
        g->setColumnStretch(4, 1);
        v->addWidget(cadre);
    }
    return page;
}

QWidget *FrmSetup::pageLog()
{
    ListeLog = new QListWidget;
    ListeLog->setObjectName("ListeLog");
    liaisons_.lier(ListeLog, state::FrmSetup.ListeLog);
    return Page(ListeLog);
}

// Loads the form once, right after it is built. If the program is already closing it stops before
// FrmSetupChargee is set, so FrmSetup_Decharger later deletes the form without running
// Form_Unload.
void FrmSetup::Form_Load()
{
    ErrorGuard g("FrmSetup:Form_Load");
    if (ApplicationFermeture()) {
        g.step(1, [] { Trace("Form_Load: FrmSetup:Form_Load |PbBFermetureApplication = True"); });
        return;
    }
    g.step(2, [] { Trace("FrmSetup: Form_Load: Start"); });
    g.step(3, [this] { setWindowTitle(platform::text::toQString("Options: Vorlane: Tools Tandrel - " + VersionApplication())); });
    // Raised before any value is set and lowered in step 14, so the whole initialisation and the
    // first refresh run with the loading flag on.
    g.step(4, [] { PbBOptionsEnChargement = true; });
    // A starting period of 15 seconds, set before step 8 so that the choice made there has the
    // last word.
    g.step(5, [] { FrequenceVerificationConnexionSec = 15; });
    g.step(6, [this] {
        LookFenetre(this);
        PositionFeuille(this, "");
        // The look leaves every tab control on its first page; at start the
        // pages "Général" and "Réception" are current.
        SftTabsOptions->setCurrentIndex(0);
        SftTabsReseauUDP->setCurrentIndex(1);
    });
    g.step(7, [] { Etape("Tandrel: Setup: Init: General"); });
    // The handlers first, so that the period chosen by the general
    // initialisation sets the link-test period.
    g.step(8, [] {
        FrmSetup_InstallerGestionnaires();
        FrmSetup_InitGeneral();
    });
    g.step(9, [] { Etape("Tandrel: Setup: Init: Settings"); });
    g.step(10, [] { FrmSetup_InitSettings(); });
    g.step(11, [] { Etape("Tandrel: Setup: Init: Settings VN3"); });
    g.step(12, [] {
        // The trace reuses the label that Etape has just set. When steps are not shown Etape
        // leaves the label alone, and the trace would repeat an older text.
        if (!PbBAffichageInit)
            return;
        Etape("Tandrel: Setup: End");
        Trace("----- " + state::FrmMsg.LabelMsgInit + " -----");
    });
    g.step(13, [this] {
        // The widgets are refreshed once all settings are in the state. Only then is the form
        // declared loaded, which is what allows the save question and Form_Unload to run for it.
        rafraichir();
        FrmSetupChargee = true;
    });
    g.step(14, [] { PbBOptionsEnChargement = false; });
    g.step(15, [] { Trace("FrmSetup: Form_Load: End"); });
}

// If the current page is disabled, moves to the first enabled one. When no page is enabled, the
// current one stays.
void FrmSetup::Form_Activate()
{
    ErrorGuard g("FrmSetup:Form_Activate");
    g.step(1, [this] {
        if (SftTabsOptions->isTabEnabled(SftTabsOptions->currentIndex()))
            return;
        for (int i = 0; i < SftTabsOptions->count(); ++i)
            if (SftTabsOptions->isTabEnabled(i)) {
                SftTabsOptions->setCurrentIndex(i);
                return;
            }
    });
}

// Answers whether the form may really be unloaded. A close by the user gets false and a hidden
// window, so the form and any unsaved changes stay in memory; an unload by the program gets true.
bool FrmSetup::Form_QueryUnload(bool parLeProgramme)
{
    ErrorGuard g("FrmSetup:Form_QueryUnload");
    return g.run([&] {
        if (parLeProgramme)
            return true;
        hide();
        return false;
    }, false);
}

// The order matters: the position is saved and the options are dealt with while the form is still
// marked as loaded, and the flags are cleared after that.
void FrmSetup::Form_Unload()
{
    // Errors here are ignored, and each step still runs.
    ErrorGuard g("FrmSetup:Form_Unload", ErrorGuard::Mode::Silent);
    g.step(1, [] { foundation::ProcessPendingEvents(); });
    g.step(2, [this] { PositionFeuilleSauvegarde(this, ""); });
    g.step(3, [] {
        if (!PbBOptionsModifiees)
            return;
        // Nobody is there to answer, or it is too late to keep the program:
        // the options stay as the file has them, and the line names them.
        if (!foundation::StopIsUnattended() && FrmSetup_EnregistrerAvantQuitter())
            return;
        // The flag is read again because the attempt above takes time and can clear it. With
        // nothing left unsaved, no warning is written.
        if (!PbBOptionsModifiees)
            return;
        // Without a noted stop there is no origin, and the line then says "the unload" instead.
        const std::optional<foundation::StopOrigin> origine = foundation::NotedStopOrigin();
        std::string noms;
        // The separator goes in front of every name but the first: names a and b give "a, b".
        for (const std::string &n : FrmSetup_OptionsNonEnregistrees())
            noms += (noms.empty() ? "" : ", ") + n;
        Trace("Warning: FrmSetup:Form_Unload: modified options not saved (" +
              (origine ? foundation::StopOriginName(*origine) : std::string("the unload")) + "): " + noms);
    });
    // Cleared only after the warning above, which depends on it.
    g.step(3, [] { PbBOptionsModifiees = false; });
    // Must come after the save attempt: with this flag down, FrmSetup_EnregistrerAvantQuitter
    // returns true at once, and the changes would be lost without a question or a warning.
    g.step(4, [] { FrmSetupChargee = false; });
    // At least 500 ms, unless the program stops.
    g.step(5, [] { foundation::WaitWithEvents(500); });
}

// Both save commands do the same work and differ only in the name they pass. FenetrePrincipale is
// the owner window given to FrmSetup_Afficher.
void FrmSetup::CommandSave_Click() { FrmSetup_Enregistrer(FenetrePrincipale, "CommandSave_Click"); }
void FrmSetup::MnuMainSave_Click() { FrmSetup_Enregistrer(FenetrePrincipale, "MnuMainSave_Click"); }

// Hides the form without asking anything. Modified options stay in the state, with their flag up,
// until a save or the unload.
void FrmSetup::CommandFermer_Click()
{
    ErrorGuard g("FrmSetup:CommandFermer_Click");
    g.step(1, [this] { hide(); });
}

void FrmSetup::MnuMainFermer_Click()
{
    ErrorGuard g("FrmSetup:MnuFermer_Click");
    g.step(1, [this] { hide(); });
}

// When the answer is no, Form_QueryUnload has already hidden the window, so ignoring the event
// keeps the form alive for the next showing.
void FrmSetup::closeEvent(QCloseEvent *event)
{
    if (Form_QueryUnload(dechargement_))
        event->accept();
    else
        event->ignore();
}

void FrmSetup::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Qt sends this event when the window gains and when it loses activation; the second test
    // keeps only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

// The state can change while the form is hidden, so the widgets are brought up to date each time
// it is shown.
void FrmSetup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    rafraichir();
}

// Goes from the state to the widgets. The name and address boxes are copied by hand because they
// have no binding.
void FrmSetup::rafraichir()
{
    liaisons_.rafraichirTout();
    for (size_t i = 0; i < TexteComputerNameAdresse.size(); ++i)
        TexteComputerNameAdresse[i]->setText(platform::text::toQString(state::FrmSetup.TexteComputerNameAdresse[i]));
}

FrmSetup *FrmSetup_Vue() { return Vue.data(); }

// Returns true when nothing is left to keep: no loaded form, no change, a refusal, or a successful
// save. It returns false when a stop was noted or the save did not succeed, and Form_Unload then
// names the options still unsaved.
bool FrmSetup_EnregistrerAvantQuitter()
{
    ErrorGuard g("FrmSetup:EnregistrerAvantQuitter");
    return g.run([] {
        if (!FrmSetupChargee || !PbBOptionsModifiees)
            return true;
        // Its "Oui" writes the file: closed by a stop, it answers "Non".
        const int reponse = AfficherMessageBox(platform::text::toQString(frmsetup_textes::QuestionEnregistrer),
                                               platform::ui::mb::YesNo + platform::ui::mb::Question,
                                               platform::text::toQString(state::Frm_Main.Caption),
                                               OrigineBoite::PersonneIrreversible);
        // A stop from the system meanwhile has its own unload, which saves nothing.
        if (foundation::StopNoted())
            return false;
        // Any answer but "Oui" drops the changes, and clearing the flag keeps the question from
        // coming back. The stop test has to come first: a box closed by a stop also answers "Non",
        // and would otherwise pass for a refusal and suppress the warning.
        if (reponse != platform::ui::mb::Yes) {
            PbBOptionsModifiees = false;
            return true;
        }
        QWidget *fenetre = Vue ? Vue->FenetrePrincipale : nullptr;
        SablierOn(fenetre);
        foundation::ProcessPendingEvents();
        // The events just processed can include another save. If the flag is already down, the
        // options count as saved and nothing is written a second time.
        const bool enregistrees = !PbBOptionsModifiees || FrmSetup_EnregistrerOuDire();
        SablierOff(fenetre);
        return enregistrees;
    }, false);
}

// Does nothing when the form exists. Vue is set before Form_Load because loading can process
// events, and a call made from one of them must find this form and not build a second one.
void FrmSetup_Charger()
{
    if (Vue)
        return;
    Vue = new FrmSetup;
    Vue->Form_Load();
}

bool FrmSetup_Visible() { return Vue && Vue->isVisible(); }

// Hiding does not create a form, whereas showing loads it on first use. Loading alone leaves it
// hidden.
void FrmSetup_Afficher(bool visible, QWidget *proprietaire)
{
    ErrorGuard g("FrmSetup:Afficher");
    g.run([&] {
        if (!visible) {
            if (Vue)
                Vue->hide();
            return;
        }
        FrmSetup_Charger();
        Vue->FenetrePrincipale = proprietaire;
        // The flags are passed again because setParent without them would turn the dialog into a
        // child widget inside the owner. Changing the parent also hides the window, so this must
        // come before show.
        if (proprietaire && Vue->parentWidget() != proprietaire)
            Vue->setParent(proprietaire, Vue->windowFlags());
        Vue->show();
        Vue->raise();
        Vue->activateWindow();
    });
}

// Unloads the form, then deletes it. Vue has to stay set during Form_Unload, since the save
// question takes the owner window from it.
void FrmSetup_Decharger()
{
    if (!Vue)
        return;
    FrmSetup *vue = Vue.data();
    // A form whose load stopped early has no settings to save and is simply deleted.
    if (FrmSetupChargee) {
        vue->hide();
        if (vue->Form_QueryUnload(true))
            vue->Form_Unload();
    }
    // Cleared before the deletion, so that code running during the destruction finds no form
    // through Vue.
    Vue = nullptr;
    delete vue;
}
