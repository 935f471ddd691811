// Delivery in memory: references per try, acknowledgements, deadlines,
// retries with a growing capped wait, one object's changes in order.
#include "SourceFixture.h"

#include "engine/Delivery.h"

using namespace engine;

namespace {

const CleLigne A{"GUID-A", 1, 1, 2};
const CleLigne A2{"GUID-A", 1, 1, 3}; // same change, other target station
const CleLigne B{"GUID-B", 1, 1, 2};

class DeliveryTest : public SourceTest {
protected:
    // One try of a row whose context sent n brackets; answers their references.
    std::vector<std::string> Essai(const CleLigne &l, int n, int64_t t = 0)
    {
        const std::string base = liv_.DebutEssai(l, "LIBRARY|SONGID|1");
        std::vector<std::string> refs;
        for (int i = 1; i <= n; ++i)
            refs.push_back(base + "-" + std::to_string(i));
        issue_ = liv_.FinEssai(l, refs, false, {"S1"}, t, 100);
        return refs;
    }
    Livraisons liv_;
    IssueEssai issue_ = IssueEssai::Fermee;
};

TEST_F(DeliveryTest, SansMessageDeFinLaLigneFermeAussitot)
{
    Essai(A, 0);
    EXPECT_EQ(issue_, IssueEssai::Fermee);
}

TEST_F(DeliveryTest, DeuxCrochetsFermentApresLesDeuxRefs_DoublonsIgnores)
{
    const auto refs = Essai(A, 2);
    EXPECT_EQ(issue_, IssueEssai::EnAttente);
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 1, refs[0], 0));
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 1, refs[0], 0)); // duplicate
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 2, refs[1], 0)); // another peer
    EXPECT_EQ(liv_.Acquitter("GUID-A", 1, refs[1], 0), A);
}

TEST_F(DeliveryTest, UneReponseAUnEssaiPrecedentEstIgnoree)
{
    const auto vieux = Essai(A, 1, 0);
    ASSERT_EQ(liv_.Expirees(6000).size(), 1u);
    const auto nouveaux = Essai(A, 1, 20000);
    EXPECT_NE(vieux, nouveaux);
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 1, vieux[0], 0));
    EXPECT_EQ(liv_.Acquitter("GUID-A", 1, nouveaux[0], 0), A);
}

TEST_F(DeliveryTest, UnAcquittementArriveAvantLaFinDeLEssaiCompte)
{
    const std::string base = liv_.DebutEssai(A, "O");
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 1, base + "-1", 0));
    EXPECT_EQ(liv_.FinEssai(A, {base + "-1"}, false, {}, 0, 10), IssueEssai::Fermee);
}

TEST_F(DeliveryTest, SansRefLaPlusAncienneLigneOuverteDuGUIDEtDuLien)
{
    // The oldest by entry into the queue, whatever the order of the tries.
    liv_.Entree(A);
    liv_.Entree(A2);
    Essai(A2, 1, 0);
    Essai(A, 1, 0);
    EXPECT_EQ(liv_.Acquitter("GUID-A", 1, "", 0), A);
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 3, "", 0));
}

TEST_F(DeliveryTest, EcheanceAuMoins6sPuisRetourEnAttente)
{
    Essai(A, 1, 1000);
    EXPECT_TRUE(liv_.Expirees(6999).empty());
    EXPECT_FALSE(liv_.PeutPartir(A, 6999));
    EXPECT_EQ(liv_.Expirees(7000), std::vector<CleLigne>{A});
    EXPECT_FALSE(liv_.PeutPartir(A, 7000));         // its retry wait runs
    EXPECT_TRUE(liv_.PeutPartir(A, 7000 + 10000));  // first wait: 10 s
    EXPECT_EQ(liv_.ProchaineEcheance(7000), 17000);
    EXPECT_EQ(liv_.ProchaineEcheance(17000), -1); // its wait is over: it is pending
}

TEST_F(DeliveryTest, UnAbandonReprendApresLAttente_UnLienRetrouveRepartAussitot)
{
    liv_.DebutEssai(A, "O");
    EXPECT_EQ(liv_.FinEssai(A, {}, true, {}, 0, 10), IssueEssai::Reprise);
    EXPECT_FALSE(liv_.PeutPartir(A, 5000));
    liv_.RelancerLien(2);
    EXPECT_FALSE(liv_.PeutPartir(A, 5000));
    liv_.RelancerLien(1);
    EXPECT_TRUE(liv_.PeutPartir(A, 5000));
    EXPECT_EQ(liv_.EssaisDe(A), 1);
}

TEST_F(DeliveryTest, AttenteCroissantePlafonneeEtMarqueeUneFois)
{
    const int64_t attendu[] = {10000, 20000, 40000, 80000, 160000, 320000, 640000, 900000, 900000};
    int marques = 0;
    for (int essais = 1; essais <= 9; ++essais) {
        EXPECT_EQ(liv_.AttenteApres(essais), attendu[essais - 1]) << essais;
        marques += liv_.PlafondAtteintA(essais) ? 1 : 0;
    }
    EXPECT_EQ(marques, 1);
    EXPECT_TRUE(liv_.PlafondAtteintA(8));
}

TEST_F(DeliveryTest, UneLigneRecenteAttendLaPlusAncienneDuMemeObjetVersLaMemeCible)
{
    liv_.Inscrire(A, "LIBRARY|SONGID|1");
    liv_.Inscrire(B, "LIBRARY|SONGID|1");
    EXPECT_TRUE(liv_.ObjetOccupe("LIBRARY|SONGID|1", 1, 2, B));
    EXPECT_FALSE(liv_.ObjetOccupe("LIBRARY|SONGID|1", 1, 2, A));
    EXPECT_FALSE(liv_.ObjetOccupe("LIBRARY|SONGID|1", 1, 3, B)); // another station
    liv_.Oublier(A);
    EXPECT_FALSE(liv_.ObjetOccupe("LIBRARY|SONGID|1", 1, 2, B));
}

TEST_F(DeliveryTest, LesMorceauxDeLEssaiSontGardesJusquALaFermeture)
{
    Essai(A, 1);
    EXPECT_EQ(liv_.MorceauxDe(A), std::vector<std::string>{"S1"});
    liv_.Oublier(A);
    EXPECT_TRUE(liv_.MorceauxDe(A).empty());
}

TEST_F(DeliveryTest, UnAcquittementRepousseLesEcheancesDesLignesEnvoyeesApresLuiAuMemePair)
{
    const CleLigne C{"GUID-C", 1, 1, 2};
    const CleLigne D{"GUID-D", 2, 1, 2}; // another peer
    const auto a = Essai(A, 1);
    Essai(B, 1);
    Essai(C, 1);
    Essai(D, 1);
    liv_.DemarrerEcheances(1000); // every deadline at 7000
    // B's answer comes while the target works through what it received:
    // C, sent after it, waits on; A, sent before it, and the other peer's D do not.
    const auto b = liv_.Acquitter("GUID-B", 1, "", 6500);
    EXPECT_EQ(b, B);
    liv_.Oublier(B);
    EXPECT_EQ(liv_.Expirees(7000), (std::vector<CleLigne>{A, D}));
    EXPECT_TRUE(liv_.Expirees(12499).empty());
    // The target then stays silent: the shortest wait after its last answer.
    EXPECT_EQ(liv_.Expirees(12500), std::vector<CleLigne>{C});
    // A late answer to A's expired try pushes nothing.
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 1, a[0], 13000));
}

TEST_F(DeliveryTest, LeLivreOublieLesLignesQuiNeSontPlusOuvertes)
{
    liv_.Inscrire(A, "LIBRARY|SONGID|1");
    liv_.Inscrire(A2, "LIBRARY|SONGID|1");
    liv_.Inscrire(B, "LIBRARY|SONGID|1");
    const CleLigne enVol{"GUID-E", 1, 1, 2};
    liv_.DebutEssai(enVol, "LIBRARY|SONGID|1"); // its context is running
    EXPECT_TRUE(liv_.ObjetOccupe("LIBRARY|SONGID|1", 1, 2, B));
    // A and A2 left the queue: they hold nothing any more.
    liv_.GarderSeulement({B});
    EXPECT_FALSE(liv_.ObjetOccupe("LIBRARY|SONGID|1", 1, 2, B));
    EXPECT_EQ(liv_.EssaisDe(enVol), 1);
    liv_.Inscrire(A, "LIBRARY|SONGID|1"); // seen again: it now comes after B
    EXPECT_TRUE(liv_.ObjetOccupe("LIBRARY|SONGID|1", 1, 2, A));
    liv_.OublierGUID("GUID-E");
    EXPECT_EQ(liv_.EssaisDe(enVol), 0);
}

TEST_F(DeliveryTest, UneLigneRefaiteOublieSesEssaisSesRefsEtSonEcheance)
{
    const auto vieux = Essai(A, 1);
    liv_.Inscrire(B, "LIBRARY|SONGID|1");
    liv_.Entree(A); // the GUID used again: expansion replaced the row
    EXPECT_EQ(liv_.EssaisDe(A), 0);
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 1, vieux[0], 0));
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 1, "", 0));
    EXPECT_TRUE(liv_.Expirees(100000).empty());
    EXPECT_TRUE(liv_.PeutPartir(A, 0));
    // It takes the last place: the older change of the object goes first.
    liv_.Inscrire(A, "LIBRARY|SONGID|1");
    EXPECT_TRUE(liv_.ObjetOccupe("LIBRARY|SONGID|1", 1, 2, A));
}

TEST_F(DeliveryTest, UnAcquittementPourTousLesLiensSeFieASaRef)
{
    const CleLigne autreLien{"GUID-A", 2, 1, 2};
    liv_.Entree(A);
    liv_.Entree(autreLien);
    Essai(A, 1);
    const auto r = Essai(autreLien, 1);
    // Without a reference the row is not known: two peers wait for the GUID.
    EXPECT_FALSE(liv_.Acquitter("GUID-A", Livraisons::TousLesLiens, "", 0));
    EXPECT_EQ(liv_.Acquitter("GUID-A", Livraisons::TousLesLiens, r[0], 0), autreLien);
    liv_.Oublier(autreLien);
    EXPECT_EQ(liv_.Acquitter("GUID-A", Livraisons::TousLesLiens, "", 0), A);
}

} // namespace
