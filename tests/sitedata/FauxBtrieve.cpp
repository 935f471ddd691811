/*
 * Stands in for the record manager by putting its own functions in the five btrseam hooks, all
 * working on one shared state, g_faux. Each call is recorded, given a status, then passed to the
 * optional effect. Tests reach that state through courant(), and must set their script after
 * RemiseAZero, whose last step replaces it whole.
 */
#include "FauxBtrieve.h"

#include "foundation/FormState.h"
#include "sitedata/BuffersBTR.h"
#include "sitedata/CatalogueBTR.h"

#include <cstring>

namespace faux {
namespace {

Btrieve g_faux;

int16_t Appeler(uint16_t op, void *bloc, void *data, uint32_t *lng, void *cle, uint8_t lngCle, int8_t noCle)
{
    Appel a;
    a.op = op;
    const char *k = static_cast<const char *>(cle);
    a.cleBrute.assign(k, lngCle);
    a.cle.assign(k, strnlen(k, lngCle));
    a.donnees.assign(static_cast<const char *>(data), *lng);
    a.lng = *lng;
    a.noCle = noCle;
    a.adresse = data;
    a.bloc.assign(static_cast<const char *>(bloc), LngBlocPositionBTR);
    // Recorded before the effect runs, so the copies keep what was handed in even if the effect
    // overwrites the buffers or raises an error.
    g_faux.appels.push_back(a);
    int16_t statut = g_faux.autres;
    if (g_faux.statutDe)
        statut = g_faux.statutDe(a);
    // The script wins over statutDe and autres. With op 3, script {46, 80} and defaut 0, three
    // calls of 3 answer 46, 80, 0, while a 5 gets autres.
    if (op == g_faux.op) {
        statut = g_faux.defaut;
        if (!g_faux.script.empty()) {
            statut = g_faux.script.front();
            g_faux.script.pop_front();
        }
    }
    if (g_faux.effet)
        g_faux.effet(op, static_cast<char *>(bloc), static_cast<uint8_t *>(data), lng, static_cast<char *>(cle));
    return statut;
}

void Attendre(int32_t ms)
{
    // Nothing sleeps; the wait is counted before the callback, which can thus act on the nth one.
    g_faux.attentes.push_back(ms);
    if (g_faux.apresAttente)
        g_faux.apresAttente();
}

bool EnConversion() { return g_faux.conversion; }
bool EnMoitie() { return g_faux.moitie; }
int Finir()
{
    ++g_faux.finitions;
    return g_faux.inachevees;
}

} // namespace

Btrieve &courant() { return g_faux; }

void Installe()
{
    g_faux = Btrieve();
    btrseam::Appel = &Appeler;
    btrseam::Attente = &Attendre;
    btrseam::EnAttenteDeConversion = &EnConversion;
    btrseam::RetenuPourMoitie = &EnMoitie;
    btrseam::FinirEnAttente = &Finir;
}

std::string Journal()
{
    std::string j;
    for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items())
        j += l + "\n";
    for (const std::string &l : state::FrmSetup.ListeLog.items())
        j += l + "\n";
    return j;
}

int CompteDans(const std::string &texte, const std::string &motif)
{
    int n = 0;
    // Matches do not overlap: "aa" is found once in "aaa".
    for (size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + motif.size()))
        ++n;
    return n;
}

void RemiseAZero()
{
    FrmSetupChargee = false;
    PbBQuitterApplication = false;
    PbBFermetureApplication = false;
    PbBAffichageInit = false;
    state::Frm_MainBis.ListeLogTemp.Clear();
    state::FrmSetup.ListeLog.Clear();
    PbTBtrFichiers = {};
    InitGeneralData();
    TraceAppelsBTR = {};
    PbBBtrTransaction = false;
    PbIBtrS = 0;
    PbIBtrOp = 0;
    // All files end up closed, so a test opens those it needs afterwards.
    for (auto &s : PbBBtrOuvert)
        s.fill(false);
    for (auto &s : PbBBtrSignale)
        s.fill(false);
    for (auto &s : BlocPositionBTR)
        s.fill(BlocPositionVide());
    PbIBtrLongueur.fill(0);
    for (auto &f : PbSBtrChemin)
        f.fill(std::string());
    Installe();
}

} // namespace faux
