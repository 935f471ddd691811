// The program's start-up, run by the main window's initialisation and load.
#include "mainwindow/Frm_Main.h"

#include "codec/Layouts.h"
#include "codec/SoundFolders.h"
#include "engine/CrochetsMoteur.h"
#include "engine/Frm_MainBis.h"
#include "foundation/Blanks.h"
#include "foundation/Clock.h"
#include "foundation/ConfigFolders.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FichierPid.h"
#include "foundation/Folders.h"
#include "foundation/FormState.h"
#include "foundation/InstanceRule.h"
#include "foundation/Lib_Email.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/LogUpkeep.h"
#include "foundation/SettingsFiles.h"
#include "foundation/SystemInfo.h"
#include "foundation/TexteCasse.h"
#include "foundation/WindowServices.h"
#include "foundation/WaitWithEvents.h"
#include "mainwindow/FrmSelectBase.h"
#include "mainwindow/Frm_Main_Tableur.h"
#include "mainwindow/LiensFrmMain.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"
#include "sitedata/FrmSetup_InitGeneral.h"
#include "sitedata/Lib_Site.h"
#include "sitedata/OuvertureFichiersBTR.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTime>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace {

// A start-up step on the splash, while start-up steps are shown.
void etape(const std::string &texte, bool evenements, bool tracer)
{
    // InitGeneral raises PbBAffichageInit once the splash is up and Form_Load lowers it when the
    // splash goes, so a call outside that span neither shows nor traces anything.
    if (!PbBAffichageInit)
        return;
    state::FrmMsg.SetLabelMsgInit(texte);
    // Start-up runs in one long call, so the new label gets its chance to be painted only when
    // pending events are processed here.
    if (evenements)
        foundation::ProcessPendingEvents();
    if (tracer)
        TraceLog(-1, -1, -1, "----- " + texte + " -----");
}

std::string texteBool(bool b) { return b ? "True" : "False"; }

// The value of an option as a whole number no larger than `max`; nothing
// (with a "Warning:" line) when no digit follows or the number is too large.
std::optional<int64_t> valeurOption(const OptionLigne &o, const std::string &nom, int64_t max, bool chiffresExiges)
{
    // An option without digits has two meanings: a bare "/NoBase=" counts as 0, while a bare
    // "/Wait=" gives a warning and no value.
    if (o.chiffres.empty()) {
        if (chiffresExiges)
            TraceLog(-1, -1, -1, "Warning: AnalyseChaineCommand: " + nom + " without a number: the default is kept");
        return chiffresExiges ? std::nullopt : std::optional<int64_t>(0);
    }
    // The length is tested first because std::stoll throws on a number beyond 64 bits; 18 digits
    // always fit, as the largest int64_t has 19.
    if (o.chiffres.size() > 18 || std::stoll(o.chiffres) > max) {
        TraceLog(-1, -1, -1, "Warning: AnalyseChaineCommand: " + nom + o.chiffres + " too large: the default is kept");
        return std::nullopt;
    }
    return std::stoll(o.chiffres);
}

} // namespace

// The first argument is the program itself and is dropped; the others are joined by single spaces,
// so the quoting that separated them is lost. It is a replaceable function object and needs the
// application object to exist when called.
std::function<std::string()> LireLigneDeCommande = [] {
    return platform::text::fromQString(QCoreApplication::arguments().mid(1).join(' '));
};

// Finds the first occurrence of the option and collects the digits that follow it. With
// "/Wait=5000 /NoBase=2", asking for "/Wait=" gives trouvee and "5000", the space ending the
// number. A sign is not a digit, so "/NoBase=-1" is found with no digits and a negative value
// cannot come out.
OptionLigne LireOptionLigne(const std::string &ligne, const std::string &option)
{
    OptionLigne o;
    const size_t p = foundation::ChercheSansCasse(ligne, option);
    if (p == std::string::npos)
        return o;
    o.trouvee = true;
    const std::string reste = TrimBlanks(ligne.substr(p + option.size()));
    for (char c : reste) {
        // std::isdigit is undefined for negative values, which accented characters have where char
        // is signed, hence the cast.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        o.chiffres += c;
    }
    return o;
}

// Must run before Form_Load, which builds the settings folder's path from the DossierApplication
// set here.
void Frm_Main::Form_Initialize()
{
    ErrorGuard g("Frm_Main:Form_Initialize");
    g.step(1, [] { IndexBaseCourante = 0; });
    g.step(2, [] {
        TimingCheckGLIMA065 = foundation::Clock::current().now();
        DateDemarrageApplication = foundation::Clock::current().now();
    });
    g.step(4, [] { DossierApplication = DossierDuProgramme(); });
}

// Runs the start-up in a fixed order and returns false when the program must not go on: closing
// already under way, no settings folder, an older copy still running, wrong record layouts or an
// abandoned start. A quit asked for during the start-up returns true instead, with the last steps
// left out.
bool Frm_Main::Form_Load()
{
    ErrorGuard g("Frm_Main:Form_Load");
    int64_t debut = 0;
    // A return inside a step's lambda leaves only that step, so the decision to stop is carried
    // out through this flag and tested after it.
    bool fin = false;
    // Set before the command line is analysed in step 6, or a base number given with "/NoBase="
    // would be overwritten.
    g.step(1, [] { PbIDefaultNoBase = -1; });
    g.step(2, [&] {
        if (!ApplicationFermeture())
            return;
        TraceLog(-1, -1, -1,
                 "Form_Load: Frm_Main:Form_Load |PbBFermetureApplication: " + texteBool(PbBFermetureApplication) +
                     " PbBQuitterApplication: " + texteBool(PbBQuitterApplication));
        fin = true;
    });
    if (fin)
        return false;
    g.step(3, [] { LigneDeCommande = LireLigneDeCommande(); });
    // The settings folder beside the program names the site's drives and
    // holds its lock: without it every folder of the site would be looked
    // for, and made, in the wrong place. Nothing is made in its stead.
    g.step(3, [&] {
        const std::string dossier = CheckRep(DossierApplication) + "Settings\\VN3_Tools_Tandrel\\";
        if (QFileInfo(QString::fromStdString(platform::paths::ToNativePath(dossier))).isDir())
            return;
        // Of the exits in this method, only this one sets echecDemarrage_, which tells the missing
        // folder from the other false returns.
        echecDemarrage_ = fin = true;
        // Known, so that no reader of a settings file makes it on the way out.
        DossierSettings = dossier;
        const std::string ligne = "Err: Frm_Main:Form_Load: settings folder not found: " +
                                  platform::paths::NativeShellWord(dossier) +
                                  ": the program stops; put the site's settings folder back, then start it again";
        TraceLog(-1, -1, -1, ligne);
        std::fprintf(stderr, "%s\n", platform::text::toUtf8(ligne).c_str());
    });
    if (fin)
        return false;
    // A copy that cannot make the older one quit does not run beside it.
    g.step(4, [&] { fin = !TesterPrevInstance(5000); });
    if (fin) {
        // Its lines go where the operator reads the older copy's.
        g.step(4, [] { Log_Tech_Folder = DossierLogUtilisable(); });
        return false;
    }
    // The holder names itself at once, so that the stop command finds it
    // during the start-up too.
    g.step(4, [] {
        // Only the copy that holds the instance writes the file; Form_Unload removes it in its
        // last step.
        if (InstanceTenue())
            EcrireFichierPid();
    });
    // Taken before the command line is analysed, so a delay asked for with "/Wait=" is counted in
    // the duration traced at step 14.
    g.step(5, [&] { debut = TickCountMilliSec(); });
    g.step(6, [this] {
        if (!TrimBlanks(LigneDeCommande).empty())
            AnalyseChaineCommand(LigneDeCommande);
    });
    g.step(7, [] { InitGeneralLook(); });
    // Records that do not match their layouts would be sent and applied wrong.
    g.step(7, [&] { fin = !codec::VerifierLayouts(); });
    if (fin)
        return false;
    g.step(8, [this] { InitGeneral(); });
    g.step(9, [] { engine::Frm_MainBis(); });
    g.step(10, [] { etape("Tandrel: Init: Display: Start", true, true); });
    g.step(11, [this] { PositionFeuille(this, ""); });
    // Hides the splash and lowers the flag, after which etape does nothing. If InitGeneral
    // returned early because of a closing, the flag was not raised by it and there is no splash to
    // hide.
    g.step(12, [] {
        if (!PbBAffichageInit)
            return;
        AfficherFrmMsg(false, "Frm_Main:Form_Load");
        PbBAffichageInit = false;
    });
    g.step(13, [] { PbBInitTerminee = true; });
    g.step(14, [&] {
        TraceLogEncadre(-1, -1, -1, "----- Init: Duration: " + std::to_string(TickCountMilliSec() - debut) + " ms",
                        "=");
    });
    // After a quit request the copy is not marked active, no start mail goes out and the timer
    // stays off. PbBDemarrageTermine is not raised either, so Form_QueryUnload sends no end mail.
    if (PbBQuitterApplication)
        return true;
    bool abandon = false;
    // The check comes before step 18 marks this copy as active, so an abandoned start leaves
    // without having marked itself. An empty link counts as no objection.
    g.step(16, [&] { abandon = Liens().VerifierApplicationActive && Liens().VerifierApplicationActive(); });
    if (abandon) {
        // Through the link this reaches Frm_Main::AbandonnerDemarrage, which unloads the window
        // but skips MarquerApplicationInactive, since the mark belongs to the other computer's
        // copy.
        g.step(16, [] {
            if (Liens().AbandonnerDemarrage)
                Liens().AbandonnerDemarrage();
        });
        return false;
    }
    g.step(17, [] {
        if (Liens().EnregistrerVersion)
            Liens().EnregistrerVersion();
    });
    g.step(18, [] {
        if (Liens().MarquerApplicationActive)
            Liens().MarquerApplicationActive();
    });
    g.step(19, [] {
        if (Liens().RazFilesAuDemarrage)
            Liens().RazFilesAuDemarrage();
    });
    // From here on Form_QueryUnload may send the end mail; a start that stopped earlier sends
    // none.
    g.step(20, [] { PbBDemarrageTermine = true; });
    g.step(21, [this] { SftTabsMain_Switched(); });
    g.step(22, [] {
        const std::string &destinataires = state::FrmSetup.TexteEmailsAdresses.Text();
        // CheckEmail[0] governs this start mail and CheckEmail[1] the end mail; both also need at
        // least one address.
        if (TrimBlanks(destinataires).empty() || state::FrmSetup.CheckEmail[0].Value() != 1)
            return;
        // The literal is split after \xE9 because a hexadecimal escape takes every hex digit that
        // follows, and the final "e" is one.
        const std::string titre = "Tools Tandrel: Application lanc\xE9" "e";
        if (engine::Crochets().EnvoiMail)
            engine::Crochets().EnvoiMail(false, destinataires, state::Frm_Main.Caption, titre, false);
        else
            EnvoiMail(false, destinataires, state::Frm_Main.Caption, titre, false);
    });
    g.step(23, [] {
        if (PbBLaunchTimer_01_Source_TraiterGLIMx65)
            return;
        TraceLog(-1, -1, -1, "Form_Load: PbBLaunchTimer_01_Source_TraiterGLIMx65 set to True");
        PbBLaunchTimer_01_Source_TraiterGLIMx65 = true;
    });
    // Enabled last, so that its ticks begin only when the steps above are done.
    // ArreterTimersEtQuitter switches it off again before the unload.
    g.step(24, [] { engine::Frm_MainBis().Timer01s.SetEnabled(true); });
    return true;
}

// Prepares what the rest depends on, in order: site, caption, paths, options, data files, grids,
// then the link tests, which read the options.
void Frm_Main::InitGeneral()
{
    ErrorGuard g("Frm_Main:InitGeneral");
    if (ApplicationFermeture())
        return;
    // Filled in step 10 and used again in steps 11 and 18, so it lives outside the steps.
    std::string radio;
    g.step(2, [] { TraceLog(-1, -1, -1, "FrmMain: Init General: Start"); });
    g.step(3, [this] { LookFenetre(this); });
    g.step(4, [] { AfficherFrmMsg(true, "Frm_Main:InitGeneral"); });
    g.step(5, [] { PbBAffichageInit = true; });
    g.step(6, [] { etape("Tandrel: Init: General", true, false); });
    g.step(7, [] {
        PbSFormatDate = "dd/MM/yyyy";
        PbSFormatHeure = "HH:MM:SS";
        IndexBaseCourante = 0;
    });
    g.step(8, [this] { InitGeneral_00_Systeme(); });
    g.step(9, [this] {
        etape("Init: InitGeneralSite", false, true);
        // The base choice is owned by this window.
        InstallerChoixBase(this);
        // The base choice and the parent window are registered first, so that both are in place
        // while InitGeneralSite runs.
        site_seams::DefinirFenetrePrincipale(this);
        InitGeneralSite();
    });
    g.step(10, [&] {
        radio = LectureIni(DetermineDossierConfig(), "Site", "Lib", "");
        state::Frm_Main.Caption = "Vorlane: Tools Tandrel - " + VersionApplication() + " - " + radio;
        // The caption is kept in code page 1252 and converted for Qt. The same text heads the quit
        // questions and is passed to the start and end mails.
        setWindowTitle(platform::text::toQString(state::Frm_Main.Caption));
        MnuWhatNews[0]->setEnabled(!AdresseHistoriqueRevisions().empty());
        // The log's day header and the mails name the radio.
        SourceRadioEntete = [radio] { return RadioEntete{0, radio}; };
    });
    g.step(11, [&] { TraceLogEncadre(-1, -1, -1, "Id Radio: " + radio, "="); });
    g.step(12, [] {
        etape("Init: InitGeneralPath", false, true);
        InitGeneralPath(-1);
    });
    g.step(13, [] { etape("Tandrel: Init: General", true, true); });
    g.step(14, [] {
        // Loads the options, then reads the longest resend wait and the nightly restart's time.
        // Step 17 and the start mail read the state of that dialog.
        if (Liens().ChargerFrmSetup)
            Liens().ChargerFrmSetup();
        // Sound files deleted on a peer's order are looked for in the suite's folders.
        codec::DefinirFournisseurDossierSon(DetermineDossierSon);
    });
    g.step(15, [] {
        etape("Tandrel: Open DataBase", true, true);
        const BaseSite &b = PbTSite.Bases[static_cast<size_t>(IndexBaseCourante)];
        // Form_Unload closes the files with the same arguments, taken from the base current at
        // that moment.
        PervasiveOuvertureFichiers(1, b.NbStation, -1);
    });
    g.step(16, [] {
        etape("Tandrel: Init Tableur", true, true);
        InitGeneral_01_Tableur();
    });
    g.step(17, [] {
        etape("Init: Tester Connexion", true, true);
        const auto &tester = engine::Crochets().TesterLaConnexion;
        if (!tester)
            return;
        // Only the peers whose outgoing box is ticked are tested; the others are passed over
        // silently.
        for (int16_t n = 0; n < state::FrmSetupState::NbTandrel; ++n)
            if (state::FrmSetup.CheckReseauOut[static_cast<size_t>(n)].Value() == 1)
                tester(n, "Frm_Main:InitGeneral");
    });
    g.step(18, [&] { TraceLogEncadre(-1, -1, -1, "Id Radio: " + radio, "="); });
    g.step(19, [] {
        // Without a seed std::rand gives the same sequence in each run. The seed is the
        // milliseconds since midnight: 00:00:01.500 gives 1500.
        std::srand(static_cast<unsigned>(QTime::currentTime().msecsSinceStartOfDay()));
    });
    g.step(20, [] { TraceLog(-1, -1, -1, "FrmMain: Init General: End"); });
}

void Frm_Main::InitGeneral_00_Systeme()
{
    ErrorGuard g("Frm_Main:InitGeneral_00_Systeme");
    g.step(1, [] { etape("Tandrel: Init: General: Theme", true, false); });
    g.step(2, [] { etape("Tandrel: Init: General: GetOSVersion", true, false); });
    // The system facts the foundation reads are its own; nothing to fill here.
    g.step(4, [] {
        PbSFormatDate = "dd/MM/yyyy";
        PbSFormatHeure = "HH:MM:SS";
    });
    g.step(5, [] {
        // A folder name already known is kept; it is worked out only when still blank.
        if (TrimBlanks(DossierSettings).empty())
            NomDossierSettings();
    });
}

// Reads the two options independently of their order in the line; the wait, if any, runs before
// the base number is stored.
void Frm_Main::AnalyseChaineCommand(std::string ligne)
{
    ErrorGuard g("Frm_Main:AnalyseChaineCommand");
    g.step(1, [&] { TraceLogEncadre(-1, -1, -1, "Command Line: '" + ligne + "'", "="); });
    g.step(2, [&] {
        const OptionLigne o = LireOptionLigne(ligne, "/Wait=");
        if (!o.trouvee)
            return;
        // The limit keeps the cast from overflowing. "/Wait=3000000000" passes the length test but
        // exceeds 2147483647, so it warns and becomes 0, which means no wait.
        const int32_t attente =
            static_cast<int32_t>(valeurOption(o, "/Wait=", std::numeric_limits<int32_t>::max(), true).value_or(0));
        TraceLog(-1, -1, -1, "WaitDuration: " + std::to_string(attente));
        // Before the splash; a stop noted meanwhile ends it.
        if (attente > 0)
            foundation::WaitWithEvents(attente);
    });
    g.step(3, [&] {
        const OptionLigne o = LireOptionLigne(ligne, "/NoBase=");
        if (!o.trouvee)
            return;
        // A bare "/NoBase=" selects 0 without a warning, while 40000 exceeds 32767 and leaves the
        // -1 set by Form_Load.
        if (const auto v = valeurOption(o, "/NoBase=", std::numeric_limits<int16_t>::max(), false))
            PbIDefaultNoBase = static_cast<int16_t>(*v);
        TraceLog(-1, -1, -1, "PbIDefaultNoBase: " + o.chiffres);
    });
}
