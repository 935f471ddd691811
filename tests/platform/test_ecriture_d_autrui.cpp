// The tests' judge of what their fixtures left for other users to write:
// each layout, under a folder of root's, with the paths it must name.
#include "tests/common/ACLDeTest.h"
#include "tests/common/DossierTemporaire.h"
#include "tests/common/EcritureDAutrui.h"
#include "tests/common/GroupeDeTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each case lays out files as root in a fresh folder, then compares the paths CheminsDAutrui names
// with those expected. Only compte is passed as an account of the test, so etranger stands for
// every other user; what root alone can write is not to be named.
TEST(EcritureDAutrui, NommeCeQuUnAutreQueLesComptesDuTestPeutEcrire)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "makes accounts and files of other users: needs root";
    const tests::UtilisateurDeTest compte, etranger;
    ASSERT_TRUE(compte.Cree() && etranger.Cree());
    const tests::GroupeDeTest prive({compte.nom()}), avecEtranger({compte.nom(), etranger.nom()}),
        administre({compte.nom()});
    ASSERT_TRUE(prive.Cree() && avecEtranger.Cree() && administre.Cree());
    // etranger administers the group without being a member: he could add himself, so the group's
    // write access has to count as his.
    ASSERT_EQ(tests::LancerCommande({"gpasswd", "-A", etranger.nom(), administre.nom()}), 0);

    // The chmod comes last because a chown may clear the set-group-ID bit that 02770 asks for. An
    // ASSERT in a lambda leaves only that lambda, so the caller has to look for the failure
    // itself.
    const auto mode = [](const std::string &chemin, mode_t m, gid_t gid = 0) {
        ASSERT_EQ(::chown(chemin.c_str(), 0, gid), 0) << chemin;
        ASSERT_EQ(::chmod(chemin.c_str(), m), 0) << chemin;
    };
    // The layout: a sticky folder anyone may write, a file too.
    const auto partage = [&](const std::string &r, mode_t dossier = 01777, mode_t fichier = 0666, gid_t gid = 0) {
        // The mode given to mkdir is cut by the umask; the chmod in the next step is not, so the
        // layout is exact.
        ASSERT_EQ(::mkdir((r + "/partage").c_str(), 0700), 0);
        mode(r + "/partage", dossier, gid);
        std::ofstream(r + "/partage/f") << "x";
        mode(r + "/partage/f", fichier, gid);
    };
    // The folder comes before the file in it: the final comparison is between vectors, so order
    // and duplicates count.
    const std::vector<std::string> ouvert{"/partage", "/partage/f"};
    struct Cas {
        const char *nom;
        std::function<void(const std::string &racine)> poser;
        // An empty string stands for the case's folder itself; an empty list means nothing may be
        // named.
        std::vector<std::string> ecrits; // below the folder
    };
    const Cas cas[] = {
        {"a folder anyone may write, in root's folder 0700", [&](const std::string &r) { partage(r); }, {}},
        {"the same, root's folder opened to all (0755)",
         [&](const std::string &r) {
             partage(r);
             mode(r, 0755);
         },
         ouvert},
        {"the same, root's folder opened to the test's account by an ACL entry",
         [&](const std::string &r) {
             partage(r);
             // The folder is now passable for compte only, whose own access is not reported.
             ASSERT_TRUE(tests::OuvrirAuxComptes(r, {compte.uid()}));
         },
         {}},
        {"the same, opened to another user by an ACL entry",
         [&](const std::string &r) {
             partage(r);
             ASSERT_TRUE(tests::OuvrirAuxComptes(r, {compte.uid(), etranger.uid()}));
         },
         ouvert},
        {"a group of the test's account alone, 2770 and 0660, in root's folder 0750 of that group",
         [&](const std::string &r) {
             partage(r, 02770, 0660, prive.gid());
             mode(r, 0750, prive.gid());
         },
         {}},
        {"the same with a group another user is in",
         [&](const std::string &r) {
             partage(r, 02770, 0660, avecEtranger.gid());
             mode(r, 0750, avecEtranger.gid());
         },
         ouvert},
        {"the same with a group another user administers",
         [&](const std::string &r) {
             partage(r, 02770, 0660, administre.gid());
             mode(r, 0750, administre.gid());
         },
         ouvert},
        {"a file of another user, 0644, in a folder all may reach",
         [&](const std::string &r) {
             std::ofstream(r + "/f") << "x";
             ASSERT_EQ(::chown((r + "/f").c_str(), etranger.uid(), etranger.gid()), 0);
             ASSERT_EQ(::chmod((r + "/f").c_str(), 0644), 0);
             mode(r, 0755);
         },
         {"/f"}},
        {"a default ACL entry that lets another user write what is made",
         [&](const std::string &r) {
             mode(r, 0755);
             // A default entry gives no access to the folder itself, only to what is later made in
             // it; the folder is still expected in the result, although it is empty.
             ASSERT_TRUE(tests::AjouterACL(r, tests::EntreeACL::Utilisateur, etranger.uid(), 7, true));
         },
         {""}},
        {"an ACL entry of another user that the mask keeps from writing",
         [&](const std::string &r) {
             mode(r, 0755);
             std::ofstream(r + "/f") << "x";
             ASSERT_TRUE(tests::AjouterACL(r + "/f", tests::EntreeACL::Utilisateur, etranger.uid(), 6));
             // Done after the entry is added, so that this mask is the one that stays: 6 (read,
             // write) under a mask of 4 leaves etranger read only.
             ASSERT_EQ(::chmod((r + "/f").c_str(), 0644), 0); // the group bits are the mask
         },
         {}},
        {"a link to a file anyone may write, elsewhere",
         [&](const std::string &r) {
             mode(r, 0755);
             // Neither the link, whose own mode bits grant nothing, nor the file it leads to is to
             // be named.
             ASSERT_EQ(::symlink("/dev/null", (r + "/lien").c_str()), 0);
         },
         {}},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        const tests::DossierTemporaire d;
        ASSERT_TRUE(d.valide());
        c.poser(d.chemin());
        // A failed ASSERT in poser has only left the lambda; without this the check would run on a
        // half-made layout.
        if (HasFatalFailure())
            return;
        std::vector<std::string> attendus;
        for (const std::string &e : c.ecrits)
            attendus.push_back(d.chemin() + e);
        EXPECT_EQ(tests::CheminsDAutrui(d.chemin(), {compte.uid()}), attendus);
    }
}

} // namespace
