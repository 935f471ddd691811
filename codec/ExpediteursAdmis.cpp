#include "codec/ExpediteursAdmis.h"

#include "foundation/Blanks.h"
#include "foundation/EchappeControles.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "platform/udp/UdpSocket.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <map>

namespace codec {

namespace {

// A name is resolved again after this long, so that a peer that moved is heard.
constexpr int64_t DureeResolutionMs = 60000;
// One warning per sender in this time.
constexpr int64_t IntervalleAvertissementMs = 60000;

struct Resolution {
    std::string adresse; // "" when the name did not resolve
    int64_t tick = 0;
};
std::map<std::string, Resolution> resolutions;

struct Avertissement {
    int64_t tick = 0;
    int64_t refuses = 0; // dropped since the last line
};
std::map<std::string, Avertissement> avertissements;

// The dotted address of an address or a host name ("" when it has none).
std::string Adresse(const std::string &texte)
{
    const std::string t = TrimBlanks(texte);
    if (t.empty() || platform::udp::EstAdresseIPv4(t))
        return t;
    const int64_t maintenant = TickCountMilliSec();
    auto it = resolutions.find(t);
    if (it != resolutions.end() && maintenant - it->second.tick < DureeResolutionMs)
        return it->second.adresse;
    std::string resolue;
    if (platform::udp::CreerSocket()->Resolve(t, resolue) != 0)
        resolue.clear();
    resolutions[t] = {resolue, maintenant};
    return resolue;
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
    const std::string hote = Adresse(hoteResponse);
    return !hote.empty() && ExpediteurAdmis(hote) ? hote : adresseExpediteur;
}

void SignalerExpediteurRefuse(const std::string &adresse, int32_t port, const std::string &SubAppelant)
{
    const int64_t maintenant = TickCountMilliSec();
    auto [it, nouveau] = avertissements.try_emplace(adresse);
    Avertissement &a = it->second;
    ++a.refuses;
    if (!nouveau && maintenant - a.tick < IntervalleAvertissementMs)
        return;
    TraceLog(-1, -1, -1,
             "Warning: UDP: Datagram from a sender not admitted dropped: " + foundation::EchappeControles(adresse) +
                 ":" + std::to_string(port) + " |Dropped: " + std::to_string(a.refuses) + " |Sub: " + SubAppelant);
    a.tick = maintenant;
    a.refuses = 0;
}

void OublierExpediteurs()
{
    resolutions.clear();
    avertissements.clear();
}

} // namespace codec
