#include "codec/ExpediteursAdmis.h"

#include "foundation/Blanks.h"
#include "foundation/EchappeControles.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/TableBornee.h"
#include "platform/udp/UdpSocket.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace codec {

namespace {

// A name is resolved again after this long, so that a peer that moved is heard.
constexpr int64_t DureeResolutionMs = 60000;
// The names of the settings kept: the send peers' and the accepted sources'.
constexpr size_t ResolutionsGardees = 64;
// One warning per sender in this time, and one count of the senders not named in it.
constexpr int64_t IntervalleAvertissementMs = 60000;

// A name of the settings, resolved by a thread of its own: a name server
// that does not answer holds that thread, never the event thread.
struct Resolution {
    std::string adresse;             // "" until a lookup answers, or when the name did not resolve
    std::optional<int64_t> demandee; // tick at which its last lookup started
    uint64_t enCours = 0;            // the lookup under way, 0 when none is
};
struct Resolutions {
    std::mutex m;
    foundation::TableBornee<Resolution> noms{ResolutionsGardees};
    uint64_t lancees = 0;
    size_t enCours = 0;
};
// Never destroyed: a lookup that outlives the program's end still writes here.
Resolutions &LesResolutions()
{
    static auto *r = new Resolutions;
    return *r;
}

// Names compare as the name servers compare them, letter case aside.
std::string Cle(const std::string &nom)
{
    std::string c = nom;
    for (char &ch : c)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return c;
}

// Starts the lookup of a name whose entry the caller holds, under the lock.
void Lancer(Resolutions &rs, const std::string &nom, Resolution &r)
{
    r.demandee = TickCountMilliSec();
    const uint64_t numero = ++rs.lancees;
    try {
        std::thread([nom, numero] {
            std::string adresse;
            if (platform::udp::ResoudreNom(nom, adresse) != 0)
                adresse.clear();
            Resolutions &rs = LesResolutions();
            const std::lock_guard<std::mutex> l(rs.m);
            --rs.enCours;
            // A name forgotten meanwhile, or asked again since, keeps what it has.
            if (Resolution *r = rs.noms.Trouver(Cle(nom)); r && r->enCours == numero) {
                r->adresse = adresse;
                r->enCours = 0;
            }
        }).detach();
    } catch (const std::system_error &) {
        r.demandee.reset(); // no thread to be had now: tried again at the next use
        return;
    }
    r.enCours = numero;
    ++rs.enCours;
}

// A sender not admitted, while the table keeps it.
struct Refuse {
    bool nomme = false;
    int64_t tick = 0;           // of the line that named it
    int64_t refuses = 0;        // dropped since, not told yet
    int64_t minuteComptee = -1; // the minute whose count holds it
};
foundation::TableBornee<Refuse> refuses(ExpediteursRefusesGardes);

// The minute since the first datagram dropped after the last one ended: the
// senders named in it, and the others, only counted.
struct Minute {
    bool ouverte = false;
    int64_t debut = 0;
    int nommes = 0;
    int64_t expediteurs = 0;
    int64_t datagrammes = 0;
    std::string dernier; // "address:port" of the last one counted
    std::string sub;
};
Minute minute;
int64_t numeroMinute = 0;

bool MinuteFinie(int64_t tick)
{
    return minute.ouverte && (tick - minute.debut >= IntervalleAvertissementMs || tick < minute.debut);
}

void DireMinute()
{
    if (minute.datagrammes > 0)
        TraceLog(-1, -1, -1,
                 "Warning: UDP: Datagrams from senders not admitted dropped without a line of their own: Senders: " +
                     std::to_string(minute.expediteurs) + " |Dropped: " + std::to_string(minute.datagrammes) +
                     " |Last: " + foundation::EchappeControles(minute.dernier) + " |Sub: " + minute.sub);
    minute = Minute{};
}

// The count of a minute is written when the minute ends, even when no
// datagram comes after it.
QTimer *Rappel()
{
    static QPointer<QTimer> t;
    if (!t && QCoreApplication::instance()) {
        t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        QObject::connect(t, &QTimer::timeout, [] {
            ResumerExpediteursRefuses();
            if (minute.datagrammes > 0) // a clock that runs apart from the timer's
                t->start(1000);
        });
    }
    return t;
}

void Compter(Refuse &r, int64_t datagrammes)
{
    if (datagrammes == 0)
        return;
    minute.datagrammes += datagrammes;
    if (r.minuteComptee != numeroMinute) {
        r.minuteComptee = numeroMinute;
        ++minute.expediteurs;
    }
    if (QTimer *t = Rappel(); t && !t->isActive())
        t->start(static_cast<int>(std::clamp<int64_t>(minute.debut + IntervalleAvertissementMs - TickCountMilliSec(), 0,
                                                      IntervalleAvertissementMs)));
}

// The dotted address of an address, or of a name of the settings as last
// resolved ("" when it has none yet); a lookup starts when the name has none
// under way and is new or due again.
std::string Adresse(const std::string &texte)
{
    const std::string t = TrimBlanks(texte);
    if (t.empty() || platform::udp::EstAdresseIPv4(t))
        return t;
    const int64_t maintenant = TickCountMilliSec();
    Resolutions &rs = LesResolutions();
    const std::lock_guard<std::mutex> l(rs.m);
    Resolution &r = rs.noms.Prendre(Cle(t));
    if (r.enCours == 0 &&
        (!r.demandee || maintenant - *r.demandee >= DureeResolutionMs || maintenant < *r.demandee))
        Lancer(rs, t, r);
    return r.adresse;
}

// The text names one of the settings' hosts, letter case aside.
bool NomDesReglages(const std::string &nom)
{
    const std::string cle = Cle(nom);
    for (const state::TextBoxState &t : state::FrmSetup.TexteUDPIPOut)
        if (Cle(TrimBlanks(t.Text())) == cle)
            return true;
    for (const std::string &s : SourcesAcceptees())
        if (Cle(s) == cle)
            return true;
    return false;
}

bool EstAdresseDe(const std::string &adresse, const std::string &texte)
{
    return !adresse.empty() && Adresse(texte) == adresse;
}

} // namespace

std::vector<std::string> SourcesAcceptees()
{
    std::vector<std::string> sources;
    std::string courant;
    for (const char c : state::FrmSetup.TexteSourcesAcceptees.Text() + ";") {
        if (c == ';' || c == ',' || c == ' ' || c == '\t') {
            if (!courant.empty())
                sources.push_back(courant);
            courant.clear();
        } else {
            courant += c;
        }
    }
    return sources;
}

std::vector<int16_t> LiensDeLExpediteur(const std::string &adresse)
{
    std::vector<int16_t> liens;
    for (int i = 0; i < state::FrmSetupState::NbTandrel; ++i)
        if (EstAdresseDe(adresse, state::FrmSetup.TexteUDPIPOut[static_cast<size_t>(i)].Text()))
            liens.push_back(static_cast<int16_t>(i));
    return liens;
}

bool SourceAcceptee(const std::string &adresse)
{
    for (const std::string &s : SourcesAcceptees())
        if (EstAdresseDe(adresse, s))
            return true;
    return false;
}

bool ExpediteurAdmis(const std::string &adresse)
{
    return !LiensDeLExpediteur(adresse).empty() || SourceAcceptee(adresse);
}

bool EstAdresseDeCePoste(const std::string &adresse)
{
    const QHostAddress a(QString::fromStdString(adresse));
    if (a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    if (a.isLoopback())
        return true;
    for (const QHostAddress &propre : QNetworkInterface::allAddresses())
        if (propre.isEqual(a, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    return false;
}

bool ReveilAdmis(const std::string &adresse) { return EstAdresseDeCePoste(adresse) || ExpediteurAdmis(adresse); }

std::string HoteDeReponse(const std::string &hoteResponse, const std::string &adresseExpediteur)
{
    // Any other name would be a lookup made for a datagram, on the event thread.
    const std::string t = TrimBlanks(hoteResponse);
    const std::string hote = !t.empty() && (platform::udp::EstAdresseIPv4(t) || NomDesReglages(t)) ? Adresse(t) : "";
    return !hote.empty() && ExpediteurAdmis(hote) ? hote : adresseExpediteur;
}

void ResoudreNomsDesReglages()
{
    for (const state::TextBoxState &t : state::FrmSetup.TexteUDPIPOut)
        Adresse(t.Text());
    for (const std::string &s : SourcesAcceptees())
        Adresse(s);
}

size_t ResolutionsEnCours()
{
    Resolutions &rs = LesResolutions();
    const std::lock_guard<std::mutex> l(rs.m);
    return rs.enCours;
}

void SignalerExpediteurRefuse(const std::string &adresse, int32_t port, const std::string &SubAppelant)
{
    const int64_t maintenant = TickCountMilliSec();
    if (MinuteFinie(maintenant))
        DireMinute();
    if (!minute.ouverte) {
        minute.ouverte = true;
        minute.debut = maintenant;
        ++numeroMinute;
    }
    bool nouveau = false;
    // A sender forgotten to make room: what it dropped since its line goes to the count.
    Refuse &r = refuses.Prendre(adresse, nouveau, [](Refuse &oublie) { Compter(oublie, oublie.refuses); });
    ++r.refuses;
    if (r.nomme && maintenant - r.tick < IntervalleAvertissementMs && maintenant >= r.tick)
        return; // told in its next line
    if (minute.nommes >= ExpediteursRefusesNommesParMinute) {
        Compter(r, r.refuses);
        r.refuses = 0;
        minute.dernier = adresse + ":" + std::to_string(port);
        minute.sub = SubAppelant;
        return;
    }
    ++minute.nommes;
    TraceLog(-1, -1, -1,
             "Warning: UDP: Datagram from a sender not admitted dropped: " + foundation::EchappeControles(adresse) +
                 ":" + std::to_string(port) + " |Dropped: " + std::to_string(r.refuses) + " |Sub: " + SubAppelant);
    r.nomme = true;
    r.tick = maintenant;
    r.refuses = 0;
}

void ResumerExpediteursRefuses()
{
    if (MinuteFinie(TickCountMilliSec()))
        DireMinute();
}

size_t ExpediteursRefusesRetenus() { return refuses.size(); }

void OublierExpediteurs()
{
    {
        Resolutions &rs = LesResolutions();
        const std::lock_guard<std::mutex> l(rs.m);
        rs.noms.clear();
    }
    refuses.clear();
    minute = Minute{};
    if (QTimer *t = Rappel())
        t->stop();
}

} // namespace codec
