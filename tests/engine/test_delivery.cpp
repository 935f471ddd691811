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
    std::vector<std::string> Essai(const CleLigne &l, int n, int64_t t = 0, const std::string &due = "20261214090000")
    {
        const std::string base = liv_.DebutEssai(l, "LIBRARY|SONGID|1", due);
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
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 1, refs[0]));
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 1, refs[0])); // duplicate
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 2, refs[1])); // another peer
    EXPECT_EQ(liv_.Acquitter("GUID-A", 1, refs[1]), A);
}

TEST_F(DeliveryTest, UneReponseAUnEssaiPrecedentEstIgnoree)
{
    const auto vieux = Essai(A, 1, 0);
    ASSERT_EQ(liv_.Expirees(6000).size(), 1u);
    const auto nouveaux = Essai(A, 1, 20000);
    EXPECT_NE(vieux, nouveaux);
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 1, vieux[0]));
    EXPECT_EQ(liv_.Acquitter("GUID-A", 1, nouveaux[0]), A);
}

TEST_F(DeliveryTest, UnAcquittementArriveAvantLaFinDeLEssaiCompte)
{
    const std::string base = liv_.DebutEssai(A, "O", "1");
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 1, base + "-1"));
    EXPECT_EQ(liv_.FinEssai(A, {base + "-1"}, false, {}, 0, 10), IssueEssai::Fermee);
}

TEST_F(DeliveryTest, SansRefLaPlusAncienneLigneOuverteDuGUIDEtDuLien)
{
    Essai(A2, 1, 0, "20261214090005");
    Essai(A, 1, 0, "20261214090001");
    EXPECT_EQ(liv_.Acquitter("GUID-A", 1, ""), A);
    EXPECT_FALSE(liv_.Acquitter("GUID-A", 3, ""));
}

TEST_F(DeliveryTest, EcheanceAuMoins6sPuisRetourEnAttente)
{
    Essai(A, 1, 1000);
    EXPECT_TRUE(liv_.Expirees(6999).empty());
    EXPECT_FALSE(liv_.PeutPartir(A, 6999));
    EXPECT_EQ(liv_.Expirees(7000), std::vector<CleLigne>{A});
    EXPECT_FALSE(liv_.PeutPartir(A, 7000));         // its retry wait runs
    EXPECT_TRUE(liv_.PeutPartir(A, 7000 + 10000));  // first wait: 10 s
    EXPECT_EQ(liv_.ProchaineEcheance(), 17000);
}

TEST_F(DeliveryTest, UnAbandonReprendApresLAttente_UnLienRetrouveRepartAussitot)
{
    liv_.DebutEssai(A, "O", "1");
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
    liv_.Inscrire(A, "LIBRARY|SONGID|1", "20261214090000");
    liv_.Inscrire(B, "LIBRARY|SONGID|1", "20261214090500");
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

} // namespace
