/*
 * Tracks each row's send attempts and the acknowledgements still awaited, all in lignes_. A row
 * goes from DebutEssai to FinEssai, then waits under echeance until Acquitter reports it complete
 * or Expirees turns it into a delayed retry under repriseApres; -1 in either field means no such
 * wait. A completed row is only reported: it stays in the map until an erasing method removes it.
 * The caller passes the current time in milliseconds.
 */
#include "engine/Delivery.h"

#include "foundation/Clock.h"
#include "foundation/Lib_Public.h"

#include <algorithm>

namespace engine {

// An unknown row may leave at once; a known one is held while it is being sent, awaits an
// acknowledgement or sits out its retry delay.
bool Livraisons::PeutPartir(const CleLigne &l, int64_t maintenant) const
{
    const auto it = lignes_.find(l);
    if (it == lignes_.end())
        return true;
    const Suivi &s = it->second;
    if (s.envoiEnCours || s.echeance >= 0)
        return false;
    return s.repriseApres < 0 || maintenant >= s.repriseApres;
}

uint64_t Livraisons::Rang(uint32_t numeroEntete, uint32_t numeroLigne)
{
    // Line number 7 gives 7 and header number 7 gives 4294967303, so header rows rank after all
    // line rows. Two zeros give 0, which Connue reads as no rank.
    return numeroEntete != 0 ? (uint64_t{1} << 32) + numeroEntete : numeroLigne;
}

Livraisons::Suivi &Livraisons::Connue(const CleLigne &l, uint64_t rang)
{
    Suivi &s = lignes_[l];
    // The first rank stays. Without one, a counter above 2^33 places the row after both ranges of
    // Rang, in order of arrival.
    if (s.rang == 0)
        s.rang = rang != 0 ? rang : (uint64_t{1} << 33) + ++rangs_;
    return s;
}

void Livraisons::Entree(const CleLigne &l, uint64_t rang)
{
    // Erasing first drops the attempts and delays of an earlier row with the same key.
    lignes_.erase(l);
    Connue(l, rang);
}

void Livraisons::Inscrire(const CleLigne &l, const std::string &objet, uint64_t rang) { Connue(l, rang).objet = objet; }

std::string Livraisons::DebutEssai(const CleLigne &l, const std::string &objet)
{
    Suivi &s = Connue(l);
    s.objet = objet;
    ++s.essais;
    s.ordreEnvoi = ++envois_;
    s.envoiEnCours = true;
    s.attendues.clear();
    s.recues.clear();
    s.echeance = -1;
    s.repriseApres = -1;
    s.statutNonEcrit = false;
    s.morceaux.clear();
    if (session_.empty())
        session_ = Date2StringEx(foundation::Clock::current().now(), "yyyyMMddhhmmss");
    // The session stamp is taken once and the counter grows with each attempt, so an
    // acknowledgement of an older attempt does not match the new one.
    return session_ + "." + std::to_string(++compteur_);
}

void Livraisons::Reprendre(Suivi &s, int64_t maintenant)
{
    s.envoiEnCours = false;
    s.attendues.clear();
    s.recues.clear();
    s.echeance = -1;
    // DebutEssai has already counted this attempt, so a first failure uses AttenteApres(1).
    s.repriseApres = maintenant + AttenteApres(s.essais);
}

IssueEssai Livraisons::FinEssai(const CleLigne &l, const std::vector<std::string> &refs, bool abandon,
                                const std::vector<std::string> &morceaux, int64_t maintenant,
                                int64_t dureeEnvoiMs)
{
    Suivi &s = lignes_[l];
    s.morceaux = morceaux;
    if (abandon) {
        Reprendre(s, maintenant);
        return IssueEssai::Reprise;
    }
    s.envoiEnCours = false;
    s.attendues.clear();
    // Acknowledgements that arrived during the send were put in recues by Acquitter; they are
    // taken off here, and if none remain the row is complete.
    for (const std::string &r : refs)
        if (!s.recues.count(r))
            s.attendues.insert(r);
    s.recues.clear();
    if (s.attendues.empty())
        return IssueEssai::Fermee;
    // With a minimum of 3000, a send of 2000 ms gets 4000 and a send of 500 ms gets 3000.
    s.delai = std::max(reglages_.DelaiMinMs, 2 * dureeEnvoiMs);
    s.echeance = maintenant + s.delai;
    s.provisoire = true;
    return IssueEssai::EnAttente;
}

void Livraisons::DemarrerEcheances(int64_t finPasse)
{
    for (auto &e : lignes_)
        if (e.second.provisoire && e.second.echeance >= 0) {
            // Restarts the delay at the end of the pass, so rows sent early do not lose time to
            // those sent after them. Clearing provisoire makes this happen once.
            e.second.echeance = finPasse + e.second.delai;
            e.second.provisoire = false;
        }
}

void Livraisons::Repousser(int16_t NoTandrel, uint64_t ordre, int64_t maintenant)
{
    // An acknowledgement shows the link is answering, so rows sent later on it get more time;
    // std::max never shortens a deadline.
    for (auto &[cle, s] : lignes_)
        if (cle.NoTandrel == NoTandrel && s.echeance >= 0 && s.ordreEnvoi > ordre)
            s.echeance = std::max(s.echeance, maintenant + reglages_.DelaiMinMs);
}

std::optional<CleLigne> Livraisons::Acquitter(const std::string &GUID, int16_t NoTandrel, const std::string &Ref,
                                              int64_t maintenant)
{
    const auto duLien = [&](const CleLigne &cle) { return NoTandrel == TousLesLiens || cle.NoTandrel == NoTandrel; };
    if (Ref.empty()) {
        // A peer that sends no reference: the oldest row of the GUID and link
        // that waits for its acknowledgement.
        const std::pair<const CleLigne, Suivi> *plusAncienne = nullptr;
        bool unSeulLien = true;
        for (const auto &e : lignes_)
            if (e.first.GUID == GUID && duLien(e.first) && e.second.echeance >= 0) {
                unSeulLien = unSeulLien && (plusAncienne == nullptr || plusAncienne->first.NoTandrel == e.first.NoTandrel);
                if (plusAncienne == nullptr || e.second.rang < plusAncienne->second.rang)
                    plusAncienne = &e;
            }
        // With TousLesLiens, one GUID waiting on two links is ambiguous, so no row is chosen.
        if (plusAncienne == nullptr || !unSeulLien)
            return std::nullopt;
        Repousser(plusAncienne->first.NoTandrel, plusAncienne->second.ordreEnvoi, maintenant);
        return plusAncienne->first;
    }
    for (auto &[cle, s] : lignes_) {
        if (cle.GUID != GUID || !duLien(cle))
            continue;
        if (s.envoiEnCours) {
            // FinEssai has not yet listed the expected references, so this one is kept for it.
            s.recues.insert(Ref);
            continue;
        }
        if (!s.attendues.erase(Ref))
            continue;
        Repousser(cle.NoTandrel, s.ordreEnvoi, maintenant);
        // The key is returned only when the last expected reference has come in.
        if (s.attendues.empty() && s.echeance >= 0)
            return cle;
    }
    return std::nullopt;
}

std::vector<CleLigne> Livraisons::Expirees(int64_t maintenant)
{
    std::vector<CleLigne> r;
    for (auto &[cle, s] : lignes_)
        if (!s.envoiEnCours && s.echeance >= 0 && maintenant >= s.echeance) {
            Reprendre(s, maintenant);
            r.push_back(cle);
        }
    return r;
}

void Livraisons::StatutNonEcrit(const CleLigne &l, int64_t maintenant)
{
    Suivi &s = Connue(l);
    s.envoiEnCours = false;
    s.attendues.clear();
    s.recues.clear();
    // A deadline without expected references keeps the row from leaving; once it passes, Expirees
    // schedules a retry.
    s.echeance = maintenant + reglages_.DelaiMinMs;
    s.provisoire = false;
    s.repriseApres = -1;
    s.statutNonEcrit = true;
}

bool Livraisons::StatutAReecrire(const CleLigne &l) const
{
    const auto it = lignes_.find(l);
    return it != lignes_.end() && it->second.statutNonEcrit;
}

void Livraisons::RelancerLien(int16_t NoTandrel)
{
    for (auto &[cle, s] : lignes_)
        if (cle.NoTandrel == NoTandrel)
            s.repriseApres = -1;
}

bool Livraisons::ObjetOccupe(const std::string &objet, int16_t NoTandrel, int16_t NoStationCible,
                             const CleLigne &pourLigne) const
{
    const auto moi = lignes_.find(pourLigne);
    // Every open row is looked at for each row sent: the cheap tests first.
    for (const auto &[cle, s] : lignes_) {
        if (cle.NoTandrel != NoTandrel || cle.NoStationCible != NoStationCible || s.objet != objet || cle == pourLigne)
            continue;
        // Only a row of lower rank blocks, so two rows for one object cannot block each other; an
        // untracked row yields to any.
        if (moi == lignes_.end() || s.rang < moi->second.rang)
            return true;
    }
    return false;
}

std::vector<std::string> Livraisons::MorceauxDe(const CleLigne &l) const
{
    const auto it = lignes_.find(l);
    return it == lignes_.end() ? std::vector<std::string>{} : it->second.morceaux;
}

int64_t Livraisons::ProchaineEcheance(int64_t maintenant) const
{
    int64_t r = -1;
    // A retry time already past is ignored, while a passed deadline still counts because Expirees
    // has yet to handle it.
    for (const auto &e : lignes_)
        for (int64_t t : {e.second.echeance, e.second.repriseApres > maintenant ? e.second.repriseApres : -1})
            if (t >= 0 && (r < 0 || t < r))
                r = t;
    return r;
}

int64_t Livraisons::AttenteApres(int essais) const
{
    int64_t attente = reglages_.RepriseInitialeMs;
    // Starting at 1000 with a ceiling of 6000, attempts 1 to 4 wait 1000, 2000, 4000 and 6000.
    for (int i = 1; i < essais && attente < reglages_.ReprisePlafondMs; ++i)
        attente *= 2;
    return std::min(attente, reglages_.ReprisePlafondMs);
}

bool Livraisons::PlafondAtteintA(int essais) const
{
    // True only for the attempt that first reaches the ceiling, the 4th in that example.
    return AttenteApres(essais) >= reglages_.ReprisePlafondMs &&
           (essais <= 1 || AttenteApres(essais - 1) < reglages_.ReprisePlafondMs);
}

void Livraisons::Oublier(const CleLigne &l) { lignes_.erase(l); }

void Livraisons::OublierGUID(const std::string &GUID)
{
    std::erase_if(lignes_, [&](const auto &e) { return e.first.GUID == GUID; });
}

void Livraisons::GarderSeulement(const std::set<CleLigne> &ouvertes)
{
    // A row being sent is kept even if not listed, because FinEssai still needs its state.
    std::erase_if(lignes_, [&](const auto &e) { return !e.second.envoiEnCours && !ouvertes.count(e.first); });
}

int Livraisons::EssaisDe(const CleLigne &l) const
{
    const auto it = lignes_.find(l);
    return it == lignes_.end() ? 0 : it->second.essais;
}

Livraisons &LivraisonsMoteur()
{
    static Livraisons l;
    return l;
}

} // namespace engine
