/*
 * Loads the options file into state::FrmSetup and writes it back. Loading installs the change
 * handlers first, then sets the controls one by one, so the flags, timings and network follow from
 * the handlers rather than from code here. Records are fields each closed by a bar; bad fields are
 * traced and replaced or skipped, so a damaged file still loads. Saving and the search for unsaved
 * options share one walk over the form, ParcourirOptions, which keeps the two in agreement. The
 * readers and the record builders must keep the same field order.
 */
#include "options/FrmSetup_Settings.h"

#include "options/FrmSetup_Options.h"

#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FileOps.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/MailSeam.h"
#include "foundation/MailSettings.h"
#include "foundation/SettingsFiles.h"
#include "platform/paths/Paths.h"

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using state::CheckBoxState;
using state::ComboBoxState;
using state::FrmSetupState;
using state::TextBoxState;

// Active box, address, port, six source and target station pairs, then the label: 3 + 12 + 1 = 16.
// The loader's field arithmetic and enregistrementPair rely on this layout.
constexpr int ChampsPair = 16;
// Active box, "this computer's address" box, address, port.
constexpr int ChampsEcoute = 4;
// Highest station index accepted from the file; -1 is accepted as well and stands for no
// selection.
constexpr int StationMax = 20;

const char *const SectionGeneral = "General";
const char *const SectionEmails = "Emails";
const char *const SectionPairs = "Periph_UDP_Out";
// The senders the listeners also hear besides the send peers.
const char *const SectionSources = "Periph_UDP_In_Distant";
const char *const CleSources = "SourcesAcceptees";

size_t at(int i) { return static_cast<size_t>(i); }
std::string nn(int v) { return N2S(v, 2, 0, "0"); }
bool blanc(const std::string &s) { return TrimBlanks(s).empty(); }
std::string cle(int i) { return "Settings_" + nn(i); }

// The number a field begins with (leading blanks skipped, 0 when it begins
// with none), to the nearest whole number, a half to the even neighbour;
// held within the int range so that a control refuses it rather than wraps.
int nombre(const std::string &champ)
{
    const double v = std::nearbyint(ValNombre(champ));
    // The bounds are tested on the double, because casting a value outside the int range is
    // undefined.
    if (v <= INT_MIN)
        return INT_MIN;
    if (v >= INT_MAX)
        return INT_MAX;
    return static_cast<int>(v);
}

// A port is a whole number from 0 to 65535, blanks around allowed.
bool portValide(const std::string &champ)
{
    const std::string t = TrimBlanks(champ);
    // Five digits at most, so std::stol cannot overflow. "0" and " 200 " pass; "65536", "+80" and
    // a blank field do not.
    if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::stol(t) <= 65535;
}

// A record's fields: the text before each bar. What follows the last bar is
// not a field.
struct Enregistrement {
    std::vector<std::string> champs;
    std::string reste; // text after the last bar, lost
};

Enregistrement decouper(const std::string &v)
{
    // "1||200|x" gives the fields "1", "" and "200", with "x" left in reste. Empty fields are kept
    // because a field is known by its position.
    Enregistrement e;
    size_t debut = 0;
    for (size_t barre; (barre = v.find('|', debut)) != std::string::npos; debut = barre + 1)
        e.champs.push_back(v.substr(debut, barre - debut));
    e.reste = v.substr(debut);
    return e;
}

// The problems of one record, traced as one "Warning:" line naming its key.
class Avertissement {
public:
    Avertissement(std::string section, std::string cle) : section_(std::move(section)), cle_(std::move(cle)) {}
    // Problems gather in one string, parted by "; ", so a record with several faults still gives a
    // single line.
    void ajouter(const std::string &probleme) { problemes_ += (problemes_.empty() ? "" : "; ") + probleme; }
    // The record's form: the fields it should hold, each closed by a bar.
    void verifierForme(const Enregistrement &e, size_t attendus)
    {
        // Only missing fields are reported; additional ones are passed over in silence, which lets
        // a longer record load.
        if (e.champs.size() < attendus)
            ajouter(std::to_string(e.champs.size()) + " fields of " + std::to_string(attendus));
        if (!blanc(e.reste))
            ajouter("no final bar, \"" + e.reste + "\" ignored");
    }
    // The line is written when the object dies, so it must live until the last field is handled. A
    // temporary, as used for single values, writes its line at the end of its statement.
    ~Avertissement()
    {
        if (!problemes_.empty())
            TraceLog(-1, -1, -1, "Warning: FrmSetup: InitSettings: [" + section_ + "] " + cle_ + ": " + problemes_);
    }

private:
    std::string section_;
    std::string cle_;
    std::string problemes_;
};

// A port field that holds no port: the line says which port serves instead.
std::string pasUnPort(const std::string &champ, const std::string &garde)
{
    return "port \"" + champ + "\" is not a port number: port " + garde + " used instead";
}

// A listener kind's section and controls.
struct Ecoutes {
    // The members below are references into state::FrmSetup, so setting a control through a const
    // Ecoutes changes the real form, and one loader serves both kinds of listener.
    const char *section;
    std::array<CheckBoxState, FrmSetupState::NbEcoutes> &actif;
    std::array<CheckBoxState, FrmSetupState::NbEcoutes> &adresseDuPoste;
    std::array<TextBoxState, FrmSetupState::NbEcoutes> &adresse;
    std::array<TextBoxState, FrmSetupState::NbEcoutes> &port;
};

Ecoutes ecoutesLocales()
{
    FrmSetupState &f = state::FrmSetup;
    return {"Periph_UDP_In_Local", f.CheckReseauInLocal, f.CheckReseauInAdresseIPDuPosteLocal, f.TexteUDPIPInLocal,
            f.TexteUDPPortInLocal};
}

Ecoutes ecoutesDistantes()
{
    FrmSetupState &f = state::FrmSetup;
    return {"Periph_UDP_In_Distant", f.CheckReseauInDistant, f.CheckReseauInAdresseIPDuPosteDistant,
            f.TexteUDPIPInDistant, f.TexteUDPPortInDistant};
}

// The box ticked when the number is 1, unticked otherwise.
int coche(const std::string &champ) { return nombre(champ) == 1 ? 1 : 0; }

void chargerPair(ErrorGuard &g, const std::string &fichier, int i)
{
    FrmSetupState &f = state::FrmSetup;
    const std::string libelle = "Cible " + nn(i + 1);
    // Set before the file is read, so the peer keeps a usable label when the read fails or the
    // label field is blank.
    g.step(11, [&] { f.TexteUDPLibOut[at(i)].SetText(libelle); });
    std::string v;
    g.step(11, [&] {
        // The default is itself a full record of 16 fields, so a missing key goes through the same
        // path and raises no warning about its form.
        v = LectureIni(fichier, SectionPairs, cle(i), "0||200|00|00|00|00|00|00|00|00|00|00|00|00|" + libelle + "|");
    });
    const Enregistrement e = decouper(v);
    Avertissement avert(SectionPairs, cle(i));
    avert.verifierForme(e, ChampsPair);
    // Starts at 1 because field 0, the active box, is applied last. The second condition stops
    // early on a short record, whose remaining controls keep their values.
    for (int n = 1; n < ChampsPair && at(n) < e.champs.size(); ++n) {
        const std::string &champ = e.champs[at(n)];
        if (blanc(champ))
            continue;
        // A step for each field: a value refused by its control is trapped and the fields after it
        // are still read.
        g.step(11, [&] {
            if (n == 1)
                f.TexteUDPIPOut[at(i)].SetText(champ);
            else if (n == 2) {
                if (portValide(champ))
                    f.TexteUDPPortOut[at(i)].SetText(champ);
                else
                    avert.ajouter(pasUnPort(champ, f.TexteUDPPortOut[at(i)].Text()));
            } else if (n == ChampsPair - 1)
                f.TexteUDPLibOut[at(i)].SetText(champ);
            else {
                // Fields 3 to 14 alternate source and target: 3 is the source of pair 0, 4 its
                // target, and 14 the target of pair 5. Odd numbers are therefore sources.
                const int paire = (n - 3) / 2;
                auto &liste = (n % 2 == 1 ? f.ComboStationSource : f.ComboStationCible)[at(paire)][at(i)];
                const int station = nombre(champ);
                // Tested here so that the trace names the field; the list keeps its previous
                // choice.
                if (station < -1 || station > StationMax)
                    avert.ajouter("station field " + std::to_string(n) + " \"" + champ + "\" out of -1 to 20");
                else
                    liste.SetListIndex(station);
            }
        });
    }
    // Last on purpose: this box is wired to the network's handler, which should find the address,
    // port and stations already in place. A missing or blank field means inactive.
    g.step(11, [&] {
        const bool actif = !e.champs.empty() && !blanc(e.champs[0]) && coche(e.champs[0]) == 1;
        f.CheckReseauOut[at(i)].SetValue(actif ? 1 : 0);
    });
}

void chargerEcoute(ErrorGuard &g, int etape, const std::string &fichier, const Ecoutes &c, int i)
{
    // Stays empty if the read raises an error; the record then counts as having no fields, a
    // warning is traced and the listener is left unticked.
    std::string v;
    g.step(etape, [&] { v = LectureIni(fichier, c.section, cle(i), "0|0|||"); });
    const Enregistrement e = decouper(v);
    Avertissement avert(c.section, cle(i));
    avert.verifierForme(e, ChampsEcoute);
    // A field missing from a short record reads as blank, so the steps below need no test of the
    // size.
    const auto champ = [&](int n) { return at(n) < e.champs.size() ? e.champs[at(n)] : std::string(); };
    // Before the address, because this box's handler may fill in this computer's address and would
    // otherwise overwrite the stored one.
    g.step(etape, [&] {
        if (!blanc(champ(1)))
            c.adresseDuPoste[at(i)].SetValue(coche(champ(1)));
    });
    // A stored address wins over the one just copied from this computer.
    g.step(etape, [&] {
        if (!blanc(champ(2)))
            c.adresse[at(i)].SetText(champ(2));
    });
    g.step(etape, [&] {
        if (blanc(champ(3)))
            return;
        if (portValide(champ(3)))
            c.port[at(i)].SetText(champ(3));
        else
            avert.ajouter(pasUnPort(champ(3), c.port[at(i)].Text()));
    });
    // The listener is switched on after its address and port are set, since this box's handler
    // belongs to the network.
    g.step(etape, [&] { c.actif[at(i)].SetValue(!blanc(champ(0)) && coche(champ(0)) == 1 ? 1 : 0); });
}

// The mail server and the maintainers' recipients, kept by hand in the
// options file; the password is in its own file, never here.
void chargerReglagesMail(ErrorGuard &g, const std::string &fichier)
{
    // A freshly built MailSettings supplies the fallback for the keys missing from the file, so
    // the defaults are defined in one place.
    const MailSettings defaut;
    MailSettings &m = PbTMailSettings;
    const auto texte = [&](const char *cle, const std::string &d) { return LectureIni(fichier, SectionEmails, cle, d); };
    const auto port = [&](const char *cle, int d) {
        const std::string v = texte(cle, std::to_string(d));
        // Blanks around the number are accepted by the check, so they are trimmed before the
        // conversion, which then cannot fail.
        if (portValide(v))
            return std::stoi(TrimBlanks(v));
        Avertissement(SectionEmails, cle).ajouter(pasUnPort(v, std::to_string(d)));
        return d;
    };
    // One step for each key, so an error on one leaves that setting as it was and the others are
    // still read.
    g.step(15, [&] { m.ServeurSMTP = TrimBlanks(texte("ServeurSMTP", defaut.ServeurSMTP)); });
    g.step(15, [&] { m.PortSMTP = port("PortSMTP", defaut.PortSMTP); });
    g.step(15, [&] { m.PortSMTPS = port("PortSMTPS", defaut.PortSMTPS); });
    g.step(15, [&] { m.CompteSMTP = TrimBlanks(texte("CompteSMTP", defaut.CompteSMTP)); });
    g.step(15, [&] { m.AdresseExpediteur = TrimBlanks(texte("AdresseExpediteur", defaut.AdresseExpediteur)); });
    g.step(15, [&] { m.FichierMotDePasseSMTP = TrimBlanks(texte("FichierMotDePasseSMTP", defaut.FichierMotDePasseSMTP)); });
    g.step(15, [&] { m.FichierAutoritesSMTP = TrimBlanks(texte("FichierAutoritesSMTP", defaut.FichierAutoritesSMTP)); });
    g.step(15, [&] { PbSEmailsTechniques = TrimBlanks(texte("EmailsTechniques", "")); });
}

// A text as one INI value: line ends would break the file, and a bar inside
// a record field would shift every field after it.
std::string valeurIni(std::string v, bool champ)
{
    // The characters are dropped, not replaced: as a field, "a|b" becomes "ab". Outside a record
    // the bar is harmless and is kept.
    std::erase_if(v, [&](char c) { return c == '\r' || c == '\n' || (champ && c == '|'); });
    return v;
}

std::string un(const CheckBoxState &c) { return c.Ticked() ? "1" : "0"; }
// Closes the field with the bar that decouper looks for; without it the last field of a record
// would be lost at the next load.
std::string champ(const std::string &v) { return valeurIni(v, true) + "|"; }

std::string enregistrementPair(int i)
{
    // The order written here is the one chargerPair reads by position, so a field added on one
    // side must be added on the other and counted in ChampsPair.
    const FrmSetupState &f = state::FrmSetup;
    std::string r = champ(un(f.CheckReseauOut[at(i)])) + champ(f.TexteUDPIPOut[at(i)].Text()) +
                    champ(f.TexteUDPPortOut[at(i)].Text());
    for (int k = 0; k < FrmSetupState::NbPaires; ++k)
        r += champ(std::to_string(f.ComboStationSource[at(k)][at(i)].ListIndex())) +
             champ(std::to_string(f.ComboStationCible[at(k)][at(i)].ListIndex()));
    return r + champ(f.TexteUDPLibOut[at(i)].Text());
}

std::string enregistrementEcoute(const Ecoutes &c, int i)
{
    // Same order as chargerEcoute reads. Address and port are trimmed, so a box holding nothing
    // but blanks is saved as an empty field.
    return champ(un(c.actif[at(i)])) + champ(un(c.adresseDuPoste[at(i)])) +
           champ(TrimBlanks(c.adresse[at(i)].Text())) + champ(TrimBlanks(c.port[at(i)].Text()));
}

} // namespace

// Put together at each call from DossierConfig, which must be set before the options are loaded or
// saved.
std::string FrmSetup_FichierOptions() { return DossierConfig + "VN3_Tools_Tandrel" + ".Ini"; }

void FrmSetup_InitSettings()
{
    ErrorGuard g("FrmSetup:InitSettings");
    FrmSetupState &f = state::FrmSetup;
    // Must come before the first control is set: the handlers are what carry the loaded values
    // into the flags, the timings and the network.
    FrmSetup_InstallerGestionnaires();
    std::string fichier;
    g.step(1, [&] {
        fichier = FrmSetup_FichierOptions();
        // An unreadable file is reported but does not stop the load; the reads below then fall
        // back on their defaults.
        if (const std::string raison = RaisonFichierIlisible(fichier); !raison.empty())
            TraceLog(-1, -1, -1, "Err: FrmSetup:InitSettings: Options file " + fichier + ": " + raison +
                                     ": the defaults are used");
    });
    g.step(2, [&] {
        const std::string v = LectureIni(fichier, SectionGeneral, "Settings_00", "0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|");
        Avertissement avert(SectionGeneral, "Settings_00");
        // Checked on the text as stored: after the completion below, missing fields could no
        // longer be noticed.
        avert.verifierForme(decouper(v), FrmSetupState::NbOptions);
        // Completed with "0" fields; only the first 32 characters count.
        std::string complete = v;
        // Sixteen times "0|" is 32 characters, enough to fill the part that is read even when the
        // stored text is empty.
        for (int k = 0; k < 16; ++k)
            complete += "0|";
        // Thirteen one-character fields take 26 characters and fit. Fields written "01|" do not:
        // 32 characters hold ten of them, the cut eleventh has no bar, and the boxes from 10 on
        // are unticked with a warning.
        const Enregistrement e = decouper(complete.substr(0, 32));
        if (e.champs.size() < FrmSetupState::NbOptions)
            avert.ajouter("its first 32 characters hold " + std::to_string(e.champs.size()) + " fields");
        for (int i = 0; i < FrmSetupState::NbOptions; ++i)
            g.step(2, [&] {
                f.CheckSettings[at(i)].SetValue(at(i) < e.champs.size() ? coche(e.champs[at(i)]) : 0);
            });
    });
    // A parameter whose number lies beyond the int range is refused and its
    // default kept: its readers take it as a 32-bit number.
    const auto parametre = [&](int i, const char *defaut) {
        const std::string v = LectureIni(fichier, SectionGeneral, "Parametre_" + nn(i), defaut);
        int32_t lu = 0;
        // The text is stored as written, not as the number read from it, so the box shows what the
        // file holds.
        if (LireEntier32(v, lu)) {
            f.TexteParametre[at(i)].SetText(v);
            return;
        }
        // A temporary, so the warning is traced at the end of this statement, before the default
        // is put in the box.
        Avertissement(SectionGeneral, "Parametre_" + nn(i))
            .ajouter("\"" + v + "\" is beyond the int range, \"" + defaut + "\" kept");
        f.TexteParametre[at(i)].SetText(defaut);
    };
    g.step(3, [&] {
        // Set directly so that a sound wait is in force even if the read fails; setting the text
        // then lets the box's handler apply the stored value, held to at least 2000 ms.
        TempoVerificationConnexionMs = 5000;
        parametre(0, "5000");
    });
    for (int i = 1; i <= 9; ++i)
        g.step(4, [&] { parametre(i, "0"); });
    g.step(5, [&] {
        // Same pattern as for box 0, with 32 ms as both the default and the lowest value the
        // handler allows.
        TempoEnvoiMs = 32;
        parametre(10, "32");
    });
    g.step(6, [&] {
        ComboBoxState &c = f.ComboVerificationConnexion;
        // The current choice serves as the default, so a file without this key leaves the period
        // as it was selected before the load.
        c.SetListIndex(nombre(LectureIni(fichier, SectionGeneral, "ComboVerificationConnexion_00",
                                         std::to_string(c.ListIndex()))));
    });
    g.step(7, [&] { f.TexteEmailsAdresses.SetText(LectureIni(fichier, SectionEmails, "Adresses", "")); });
    g.step(8, [&] { f.CheckSMTPS.SetValue(CIntTexte(LectureIni(fichier, SectionEmails, "SMTPS", "0"))); });
    for (int i = 0; i < FrmSetupState::NbEmails; ++i)
        g.step(9, [&] {
            f.CheckEmail[at(i)].SetValue(nombre(LectureIni(fichier, SectionEmails, "Err_" + std::to_string(i), "0")));
        });
    g.step(10, [&] {
        // These boxes are no setting and are not saved, so they are closed to clicks before the
        // peers are loaded.
        for (auto &c : f.CheckReseauOutConnected)
            c.Enabled = false;
    });
    // Peers first, then the local listeners, then the remote ones; in each loop a record is
    // complete, its active box included, before the next begins.
    for (int i = 0; i < FrmSetupState::NbTandrel; ++i)
        chargerPair(g, fichier, i);
    for (int i = 0; i < FrmSetupState::NbEcoutes; ++i)
        chargerEcoute(g, 12, fichier, ecoutesLocales(), i);
    for (int i = 0; i < FrmSetupState::NbEcoutes; ++i)
        chargerEcoute(g, 13, fichier, ecoutesDistantes(), i);
    // Lives in the remote listeners' section under a key of its own. Its change handler looks up
    // the host names at once.
    g.step(14, [&] { f.TexteSourcesAcceptees.SetText(LectureIni(fichier, SectionSources, CleSources, "")); });
    chargerReglagesMail(g, fichier);
    // Has to stay last: setting the controls ran handlers that mark the options modified, although
    // the form now merely mirrors the file.
    PbBOptionsModifiees = false;
}

namespace {

using Valeur = std::function<void(const std::string &section, const std::string &cle, const std::string &v)>;

// Every value of the options file as the form holds it, in the order of the
// save's steps.
void ParcourirOptions(ErrorGuard &g, const Valeur &valeur)
{
    // The visitor receives each section, key and text; what it does with them, writing or
    // comparing, is the caller's affair. A value added to the load must be added here too, or it
    // is neither saved nor compared.
    const FrmSetupState &f = state::FrmSetup;
    g.step(2, [&] {
        std::string r;
        // The boxes are reduced to 0 or 1, and a greyed one becomes 0.
        for (const auto &c : f.CheckSettings)
            r += champ(un(c));
        valeur(SectionGeneral, "Settings_00", r);
    });
    for (int i = 0; i < FrmSetupState::NbParametres; ++i)
        g.step(3, [&] {
            // A whole value rather than a field of a record, so its bars are kept and just the
            // line ends are removed.
            valeur(SectionGeneral, "Parametre_" + nn(i), valeurIni(f.TexteParametre[at(i)].Text(), false));
        });
    g.step(4, [&] {
        valeur(SectionGeneral, "ComboVerificationConnexion_00",
               std::to_string(f.ComboVerificationConnexion.ListIndex()));
    });
    g.step(5, [&] { valeur(SectionEmails, "Adresses", valeurIni(f.TexteEmailsAdresses.Text(), false)); });
    // The raw value is written here, as for the Err_ boxes, not the 0 or 1 used inside the
    // records.
    g.step(5, [&] { valeur(SectionEmails, "SMTPS", std::to_string(f.CheckSMTPS.Value())); });
    for (int i = 0; i < FrmSetupState::NbEmails; ++i)
        g.step(5, [&] { valeur(SectionEmails, "Err_" + std::to_string(i), std::to_string(f.CheckEmail[at(i)].Value())); });
    for (int i = 0; i < FrmSetupState::NbTandrel; ++i)
        g.step(6, [&] { valeur(SectionPairs, cle(i), enregistrementPair(i)); });
    // The step numbers also choose the kind of listener: 7 local, 8 remote.
    for (int etape : {7, 8}) {
        const Ecoutes c = etape == 7 ? ecoutesLocales() : ecoutesDistantes();
        for (int i = 0; i < FrmSetupState::NbEcoutes; ++i)
            g.step(etape, [&] { valeur(c.section, cle(i), enregistrementEcoute(c, i)); });
    }
    g.step(9, [&] { valeur(SectionSources, CleSources, valeurIni(f.TexteSourcesAcceptees.Text(), false)); });
}

} // namespace

bool FrmSetup_SaveSettings(std::string *raisonEchec)
{
    ErrorGuard g("FrmSetup:SaveSettings");
    std::string fichier, raison;
    g.step(1, [&] { fichier = FrmSetup_FichierOptions(); });
    // One refusal usually refuses every key: it is said once, for the file.
    bool refuse = false;
    ParcourirOptions(g, [&](const std::string &section, const std::string &cle, const std::string &v) {
        // After the first refusal the remaining keys are still tried, but without a place for the
        // reason, so raison keeps the first cause.
        if (!EcritureIni(fichier, section, cle, v, refuse ? nullptr : &raison))
            refuse = true;
    });
    // One refused key makes the whole save fail. Returning here leaves PbBOptionsModifiees set, so
    // the options can be offered for saving again.
    if (refuse) {
        const std::string natif = platform::paths::ToNativePath(fichier);
        TraceLog(-1, -1, -1, "Err: FrmSetup: Options not saved: " + natif + ": " + raison);
        if (raisonEchec)
            *raisonEchec = raison;
        return false;
    }
    PbBOptionsModifiees = false;
    return true;
}

std::vector<std::string> FrmSetup_OptionsNonEnregistrees()
{
    ErrorGuard g("FrmSetup:OptionsNonEnregistrees");
    std::vector<std::string> noms;
    std::string fichier;
    g.step(1, [&] { fichier = FrmSetup_FichierOptions(); });
    // Given as the default of each read: a key missing from the file comes back as this control
    // character and so differs even from an empty value on the form.
    const std::string absente(1, '\x01');
    ParcourirOptions(g, [&](const std::string &section, const std::string &cle, const std::string &v) {
        // Texts are compared, not meanings: a box stored by hand as "01" loads as ticked, is
        // rendered "1" here, and its key is therefore listed.
        if (LectureIni(fichier, section, cle, absente) != v)
            noms.push_back("[" + section + "] " + cle);
    });
    return noms;
}
