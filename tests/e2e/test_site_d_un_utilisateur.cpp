// Root starts the program, the launcher and the maintenance command only on
// a site that is wholly root's: a site of an ordinary user, or one that
// another user can change through a folder, a settings file, a link or a
// group it may join, keeps root out before anything of it is opened.
#include "Poste.h"

#include "foundation/FichierPid.h"
#include "platform/ini/Ini.h"
#include "tests/common/ACLDeTest.h"
#include "tests/common/EcritureDAutrui.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/common/PartageDeTest.h"
#include "tests/common/MotsDuRefus.h"
#include "tests/common/TerminalDeTest.h"

#include <QDate>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <pwd.h>
#include <sstream>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr int kProprietaire = 31238;

// What a file of root must keep: its bytes, owner, group and mode.
std::string Etat(const std::string &fichier)
{
    struct stat st {};
    if (::lstat(fichier.c_str(), &st) != 0)
        return "absent";
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode) + " " +
           Lire(fichier);
}

// Everything under DOSSIER, as Etat() sees it.
std::map<std::string, std::string> EtatDeTout(const std::string &dossier)
{
    std::map<std::string, std::string> etat;
    for (const auto &e : fs::recursive_directory_iterator(dossier))
        etat[e.path().string()] = Etat(e.path().string());
    return etat;
}

// The site's day logs: every file of its log folder but the links its owner put there.
std::string Journaux(const Poste &p)
{
    std::string tout;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(p.dossier + "/C/Vemmet/Histo_VN3_Tools_Tandrel", ec))
        if (!e.is_symlink() && e.is_regular_file())
            tout += Lire(e.path().string());
    return tout;
}

// What the terminal showed of the line that starts with DEBUT, up to its end.
std::string LigneVue(const std::string &vu, const std::string &debut)
{
    const size_t i = vu.find(debut);
    if (i == std::string::npos)
        return {};
    const size_t fin = vu.find_first_of("\r\n", i);
    return vu.substr(i, fin == std::string::npos ? std::string::npos : fin - i);
}

// Whether TEXTE gives a command that runs something as another user.
bool DonneUneCommandeDUnAutre(const std::string &texte)
{
    for (const char *mot : {"runuser", "setpriv", "sudo", "su -", "su ", "pkexec", "doas", "env -i"})
        if (texte.find(mot) != std::string::npos)
            return true;
    return false;
}

// Root, in a terminal of its own and a folder that only root may enter,
// starts the program, the launcher and the maintenance command on a site of
// an ordinary user: each stays out with one line that names the user, for
// that user to start it from a login of its own, and gives no command that
// runs anything as that user; nothing of the user's runs, and nothing of
// the site is written.
TEST(SiteDUnUtilisateur, RootResteDehorsEtNeNommeQueLUtilisateurDuSite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root starts the program on another user's site: needs root";
    const tests::UtilisateurDeTest u;
    ASSERT_TRUE(u.Cree()) << "useradd refused to make a user";
    // Whatever fails, no process of the user outlives the test.
    const struct Fin {
        std::string nom;
        ~Fin() { tests::LancerCommande({"pkill", "-KILL", "-u", nom}); }
    } fin{u.nom()};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string racine = dir.path().toStdString();
    Poste a("A", "127.0.0.2", 25130);
    a.Creer(racine, {}, "");
    fs::copy_file(TANDREL_LANCEUR, a.dossier + "/VN3_Tools_Tandrel_Launcher");
    const std::string donnees = fs::path(a.Fichier("GLIM065.bt6")).parent_path().string();
    Donner(racine, a.dossier, static_cast<int>(u.uid()));
    const std::string prive = racine + "/prive";
    ASSERT_TRUE(fs::create_directory(prive));
    ASSERT_EQ(::chmod(prive.c_str(), 0700), 0);
    const std::map<std::string, std::string> avant = EtatDeTout(a.dossier);

    tests::TerminalDeTest terminal(prive, {"/bin/sh", "-i"}, {"QT_QPA_PLATFORM=offscreen", "PS1=# "});
    ASSERT_TRUE(terminal.Ouvert());
    int commandes = 0;
    // Types COMMANDE into root's shell; answers its exit status, or -1
    // when it has not ended within the wait.
    const auto taper = [&](const std::string &commande) {
        // Quoted apart, so that the echo of what is typed never reads as its answer.
        const std::string fin = "fin" + std::to_string(++commandes) + "=";
        terminal.Taper(commande + "; echo \"fin\"" + std::to_string(commandes) + "=$?\n");
        if (!terminal.Attendre(fin, kDelaiS))
            return -1;
        terminal.Attendre("\n", kDelaiS);
        return std::atoi(terminal.Vu().c_str() + terminal.Vu().rfind(fin) + fin.size());
    };
    const std::string qui = "user " + u.nom() + " (uid " + std::to_string(u.uid()) + ")";
    const std::string ligne = "Err: Instance: this copy, started by root, stops: root runs only a site that is wholly "
                              "its own, which no other user can change, and " +
                              a.dossier + " belongs to " + qui + "; the site is " + qui +
                              "'s: log in as that user and start it there";
    const struct {
        const char *nom;
        std::string tape;
    } cas[] = {
        {"the program", a.dossier + "/VN3_Tools_Tandrel /Batch="},
        {"the launcher", a.dossier + "/VN3_Tools_Tandrel_Launcher"},
        {"the maintenance command", std::string(TANDREL_GLIMDB_PROGRAMME) + " check " + donnees},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        const size_t avantVu = terminal.Vu().size();
        const int statut = taper(c.tape);
        const std::string vu = terminal.Vu().substr(avantVu);
        EXPECT_EQ(statut, 1) << vu;
        if (statut < 0) {
            if (const auto pid = PidDuFichier(FichierPid(a.dossier + "/")); pid > 0)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            terminal.Attendre("fin" + std::to_string(commandes) + "=", kDelaiS);
        }
        EXPECT_EQ(LigneVue(vu, "Err: Instance:"), ligne) << vu;
        EXPECT_EQ(Compter(vu, "Err:"), 1u) << vu;
        // What the terminal showed after the typed line: the program's.
        EXPECT_FALSE(DonneUneCommandeDUnAutre(vu.substr(std::min(vu.find('\n'), vu.size())))) << vu;
        EXPECT_EQ(tests::LancerCommande({"pgrep", "-u", u.nom()}), 1) << "a process of the user runs";
    }
    EXPECT_EQ(Journaux(a), "") << "root wrote in the user's site";
    EXPECT_EQ(EtatDeTout(a.dossier), avant) << "root changed the user's site";
    terminal.Taper("exit\n");
}

// A site of a uid that has no account stays out too: an account made for
// that uid starts it.
TEST(SiteDUnUtilisateur, LeSiteDUnUidSansCompteResteDehors)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root starts the program on another user's site: needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 25132);
    a.Creer(dir.path().toStdString(), {}, "");
    Donner(dir.path().toStdString(), a.dossier, kProprietaire);
    const std::map<std::string, std::string> avant = EtatDeTout(a.dossier);
    QProcess root;
    root.start(QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel"), {});
    ASSERT_TRUE(root.waitForFinished(kDelaiS * 1000));
    const std::string sortie = root.readAllStandardError().toStdString();
    EXPECT_EQ(root.exitCode(), 1) << sortie;
    EXPECT_EQ(sortie, "Err: Instance: this copy, started by root, stops: root runs only a site that is wholly its own, "
                      "which no other user can change, and " + a.dossier + " belongs to user " +
                          std::to_string(kProprietaire) + " (uid " + std::to_string(kProprietaire) +
                          "); the site is uid " + std::to_string(kProprietaire) +
                          "'s, which has no account: make one for that uid (useradd -u " +
                          std::to_string(kProprietaire) + " NAME), then log in as that user and start it there\n");
    EXPECT_EQ(EtatDeTout(a.dossier), avant) << "root changed the site";
}


} // namespace

namespace {

// Root's start on a site laid out by PLANTER: it stays out with one line
// naming the folder at fault, and changes nothing in the site or in the
// folder the planted link or setting leads to.
struct Plantation {
    const char *nom;
    // Lays it out in the site (given to its owner afterwards when GIVE);
    // answers the folder outside the site that must stay untouched and the
    // fault the line names, the site's owner being OWNER and another user
    // OTHER.
    std::function<std::pair<std::string, std::string>(const std::string &racine, Poste &a, uid_t owner, uid_t other)>
        planter;
    bool donner;         // the site is the owner's
    bool reglagesDeRoot = false; // then its settings folder taken back by root
};

void Copier(const std::string &de, const std::string &vers, uid_t uid)
{
    fs::copy(de, vers, fs::copy_options::recursive);
    ::lchown(vers.c_str(), uid, uid);
    if (fs::is_directory(vers))
        for (const auto &e : fs::recursive_directory_iterator(vers))
            ::lchown(e.path().c_str(), uid, uid);
}

std::string NomDe(uid_t uid)
{
    const passwd *p = ::getpwuid(uid);
    return p ? p->pw_name : std::to_string(uid);
}

std::string Reglages(const Poste &a) { return a.dossier + "/Settings/VN3_Tools_Tandrel"; }

// Whether root's start of A's program runs and holds the site (its pid
// file names it); the copy is then stopped.
bool RootTientLeSite(const Poste &a)
{
    QProcess root;
    root.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    root.setProcessEnvironment(env);
    root.start(QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel"), {});
    if (!root.waitForStarted())
        return false;
    const auto pid = static_cast<int64_t>(root.processId());
    const bool tient = Attendre([&] { return PidDuFichier(FichierPid(a.dossier + "/")) == pid ||
                                             ::kill(static_cast<pid_t>(pid), 0) != 0 || root.waitForFinished(0); },
                                kDelaiS) &&
                       PidDuFichier(FichierPid(a.dossier + "/")) == pid;
    root.terminate();
    EXPECT_TRUE(root.waitForFinished(kDelaiS * 1000));
    return tient;
}

TEST(SiteDUnUtilisateur, RootNeFaitRienDeCeQuUnAutreUtilisateurPeutChanger)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root starts the program on sites other users can change: needs root";
    const tests::UtilisateurDeTest tra, trb;
    ASSERT_TRUE(tra.Cree() && trb.Cree()) << "useradd refused to make a user";
    // A group of nobody, that its administrator tra may join at will.
    const tests::GroupeDeTest administre({});
    ASSERT_TRUE(administre.Cree());
    ASSERT_EQ(tests::LancerCommande({"gpasswd", "-A", tra.nom(), administre.nom()}), 0);
    const gid_t gidAdministre = administre.gid();
    const std::string nomAdministre = administre.nom();
    // A group that trb is in.
    const tests::GroupeDeTest avecTrb({trb.nom()});
    ASSERT_TRUE(avecTrb.Cree());
    // A group whose /etc/gshadow line is longer than a line is thought to
    // be (a long locked password), with tra its administrator.
    const tests::GroupeDeTest longue({});
    ASSERT_TRUE(longue.Cree());
    ASSERT_EQ(tests::LancerCommande({"gpasswd", "-A", tra.nom(), longue.nom()}), 0);
    ASSERT_EQ(tests::LancerCommande({"groupmod", "-p", "!" + std::string(70000, 'x'), longue.nom()}), 0);
    // A group of nobody with a password in /etc/group itself: whoever
    // knows it joins it (sg).
    const tests::GroupeDeTest motDePasse({});
    ASSERT_TRUE(motDePasse.Cree());
    ASSERT_TRUE(motDePasse.MotDePasseDansGroup("$6$tandrel$PmW1mKqW8fkA0y1TOEpOmdnE6u7r7LBW2p7l8rW1wV0"));
    // A group of nobody, and a second name of its number that trb is in.
    const tests::GroupeDeTest premierNom({});
    ASSERT_TRUE(premierNom.Cree());
    const tests::GroupeDeTest secondNom({trb.nom()}, premierNom.gid());
    ASSERT_TRUE(secondNom.Cree());
    const auto groupe = [](const tests::GroupeDeTest &g) {
        return "the members of group " + g.nom() + " (gid " + std::to_string(g.gid()) + ") may change ";
    };
    // Root's site in a folder that group G may write.
    const auto dossierDuGroupe = [&](const tests::GroupeDeTest &g) {
        return [gid = g.gid(), faute = groupe(g)](const std::string &, Poste &a, uid_t, uid_t) {
            ::lchown(a.dossier.c_str(), 0, gid);
            ::chmod(a.dossier.c_str(), 0775);
            return std::make_pair(std::string(), faute + a.dossier);
        };
    };
    const std::string debut = "Err: Instance: this copy, started by root, stops: root runs only a site that is wholly "
                              "its own, which no other user can change, and ";
    // Root's site whose own settings file leads its drive C to a folder of
    // root's outside it; WHAT lays the file out so that another user may
    // change it.
    const auto fichierDeReglages = [](const std::string &racine, Poste &a,
                                      const std::function<std::string(const std::string &fichier)> &what) {
        const std::string ailleurs = racine + "/ailleurs";
        fs::create_directory(ailleurs);
        const std::string fichier = Reglages(a) + "/VN3_Tools_Tandrel.Ini";
        EXPECT_TRUE(platform::ini::WriteValue(fichier, "Lecteurs", "C", ailleurs));
        return std::make_pair(ailleurs, what(fichier));
    };
    const Plantation cas[] = {
        {"root's site whose settings file is another user's",
         [&](const std::string &racine, Poste &a, uid_t owner, uid_t) {
             return fichierDeReglages(racine, a, [&](const std::string &fichier) {
                 ::lchown(fichier.c_str(), owner, owner);
                 return fichier + " belongs to user " + NomDe(owner) + " (uid " + std::to_string(owner) + ")";
             });
         },
         false},
        {"root's site whose settings file is a link to a file of root's",
         [&](const std::string &racine, Poste &a, uid_t, uid_t) {
             return fichierDeReglages(racine, a, [&](const std::string &fichier) {
                 fs::rename(fichier, racine + "/reglages.ini");
                 fs::create_symlink(racine + "/reglages.ini", fichier);
                 return fichier + " is a link";
             });
         },
         false},
        {"root's site whose settings file a group that tra may join may change",
         [&](const std::string &racine, Poste &a, uid_t, uid_t) {
             return fichierDeReglages(racine, a, [&](const std::string &fichier) {
                 ::lchown(fichier.c_str(), 0, gidAdministre);
                 ::chmod(fichier.c_str(), 0664);
                 return "the members of group " + nomAdministre + " (gid " + std::to_string(gidAdministre) +
                        ") may change " + fichier;
             });
         },
         false},
        {"root's site in a folder that a group that tra may join may change",
         [&](const std::string &, Poste &a, uid_t, uid_t) {
             ::lchown(a.dossier.c_str(), 0, gidAdministre);
             ::chmod(a.dossier.c_str(), 0775);
             return std::make_pair(std::string(), "the members of group " + nomAdministre + " (gid " +
                                                      std::to_string(gidAdministre) + ") may change " + a.dossier);
         },
         false},
        {"the settings folder, a link to a folder of root that anyone may write",
         [](const std::string &racine, Poste &a, uid_t owner, uid_t) {
             const std::string partage = racine + "/partage";
             fs::create_directory(partage);
             ::chmod(partage.c_str(), 01777);
             for (const auto &e : fs::directory_iterator(Reglages(a)))
                 Copier(e.path(), partage + "/" + e.path().filename().string(), owner);
             fs::remove_all(Reglages(a));
             fs::create_directory_symlink(partage, Reglages(a));
             // What lies behind the user's link is not named: the link is.
             return std::make_pair(partage, Reglages(a) + " leads out of what user " + NomDe(owner) + " (uid " +
                                                std::to_string(owner) + ") alone may change");
         },
         true},
        {"the settings folder, a link to a folder of another user",
         [](const std::string &racine, Poste &a, uid_t owner, uid_t other) {
             const std::string autre = racine + "/autre";
             Copier(Reglages(a), autre, other);
             ::lchown(autre.c_str(), other, other);
             fs::remove_all(Reglages(a));
             fs::create_directory_symlink(autre, Reglages(a));
             return std::make_pair(autre, Reglages(a) + " leads out of what user " + NomDe(owner) + " (uid " +
                                              std::to_string(owner) + ") alone may change");
         },
         true},
        {"root's settings folder in the user's site",
         [](const std::string &, Poste &a, uid_t, uid_t) {
             return std::make_pair(std::string(), Reglages(a) + " belongs to user root (uid 0)");
         },
         true, true},
        {"root's settings folder, with an ACL entry that lets tra write",
         [](const std::string &, Poste &a, uid_t owner, uid_t) {
             EXPECT_TRUE(tests::AjouterACL(Reglages(a), tests::EntreeACL::Utilisateur, owner, 7));
             return std::make_pair(std::string(), "user " + NomDe(owner) + " (uid " + std::to_string(owner) +
                                                      ") may change " + Reglages(a));
         },
         false},
        {"root's settings folder, with a default ACL entry that lets tra write what is made in it",
         [](const std::string &, Poste &a, uid_t owner, uid_t) {
             EXPECT_TRUE(tests::AjouterACL(Reglages(a), tests::EntreeACL::Utilisateur, owner, 7, true));
             return std::make_pair(std::string(), "user " + NomDe(owner) + " (uid " + std::to_string(owner) +
                                                      ") may change " + Reglages(a));
         },
         false},
        {"root's settings file, with an ACL entry that lets a group that trb is in write",
         [&](const std::string &racine, Poste &a, uid_t, uid_t) {
             return fichierDeReglages(racine, a, [&](const std::string &fichier) {
                 EXPECT_TRUE(tests::AjouterACL(fichier, tests::EntreeACL::Groupe, avecTrb.gid(), 6));
                 return groupe(avecTrb) + fichier;
             });
         },
         false},
        {"root's site in a folder of a group whose long gshadow line names tra its administrator",
         dossierDuGroupe(longue), false},
        {"root's site in a folder of a group with a password in /etc/group", dossierDuGroupe(motDePasse), false},
        {"root's settings folder of a group whose second name holds trb",
         [&](const std::string &, Poste &a, uid_t, uid_t) {
             ::lchown(Reglages(a).c_str(), 0, premierNom.gid());
             ::chmod(Reglages(a).c_str(), 0775);
             return std::make_pair(std::string(), groupe(secondNom) + Reglages(a));
         },
         false},
        {"root's site whose drive C is a folder of another user",
         [](const std::string &racine, Poste &a, uid_t, uid_t other) {
             const std::string lecteur = racine + "/lecteur";
             Copier(a.dossier + "/C", lecteur, other);
             ::lchown(lecteur.c_str(), other, other);
             EXPECT_TRUE(platform::ini::WriteValue(Reglages(a) + "/VN3_Tools_Tandrel.Ini", "Lecteurs", "C", lecteur));
             return std::make_pair(lecteur, lecteur + " belongs to user " + NomDe(other) + " (uid " +
                                                std::to_string(other) + ")");
         },
         false},
    };
    int port = 24600;
    for (const Plantation &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string racine = dir.path().toStdString();
        Poste a("A", "127.0.0.2", port);
        port += 2;
        a.Creer(racine, {}, "");
        const auto [dehors, faute] = c.planter(racine, a, tra.uid(), trb.uid());
        if (c.donner)
            Donner(racine, a.dossier, static_cast<int>(tra.uid()));
        if (c.reglagesDeRoot)
            ASSERT_EQ(::lchown(Reglages(a).c_str(), 0, 0), 0);
        EXPECT_EQ(tests::CheminsDAutrui(racine, {tra.uid(), trb.uid()}), std::vector<std::string>{});
        const std::map<std::string, std::string> avantSite = EtatDeTout(a.dossier);
        const std::map<std::string, std::string> avantDehors =
            dehors.empty() ? std::map<std::string, std::string>() : EtatDeTout(dehors);

        QProcess root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        root.setProcessEnvironment(env);
        root.start(QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel"), {});
        const bool fini = root.waitForFinished(kDelaiS * 1000);
        if (!fini) {
            root.kill();
            root.waitForFinished();
        }
        EXPECT_TRUE(fini) << "the copy ran: " << Journaux(a);
        if (!fini)
            continue;
        const std::string sortie = root.readAllStandardError().toStdString();
        EXPECT_NE(root.exitCode(), 0) << sortie;
        EXPECT_EQ(sortie.rfind(debut + faute + "; ", 0), 0u) << sortie;
        if (!c.donner)
            EXPECT_EQ(sortie, debut + faute + "; make it root's alone\n");
        EXPECT_EQ(Compter(sortie, "\n"), 1u) << sortie;
        EXPECT_EQ(EtatDeTout(a.dossier), avantSite) << "root changed the site";
        if (!dehors.empty())
            EXPECT_EQ(EtatDeTout(dehors), avantDehors) << "root changed the folder outside the site";

        // Root's own site: the handbook's mend, on the path as the line
        // writes it, makes it root's alone, and root's start then runs.
        if (c.donner)
            continue;
        const std::string f = faute;
        const size_t ouMot = f.rfind("any user may change ", 0) == 0       ? 20
                             : f.find(") may change ") != std::string::npos ? f.find(") may change ") + 13
                                                                            : 0;
        std::string mot = tests::MotALaPosition(sortie, debut.size() + ouMot);
        if (!mot.empty() && mot.back() == ';')
            mot.pop_back(); // the line's own "; "
        const std::string remede =
            f.find(" is a link") != std::string::npos ? "cp --remove-destination \"$(readlink -f " + mot + ")\" " + mot
            : f.rfind("the members of group ", 0) == 0 ? "chmod -R g-w " + mot
                                                     : "chown -R root: " + mot + " && chmod -R go-w " + mot;
        // A default ACL, which chmod leaves, goes as setfacl -k takes it.
        if (std::string(c.nom).find("default ACL") != std::string::npos)
            EXPECT_EQ(::removexattr(mot.c_str(), "system.posix_acl_default"), 0) << mot;
        EXPECT_EQ(QProcess::execute("/bin/sh", {"-c", QString::fromStdString(remede)}), 0) << remede;
        EXPECT_TRUE(RootTientLeSite(a)) << remede << " left root's start out";
    }
}

// A native path as the site's settings write it.
std::string Windows(std::string chemin)
{
    std::replace(chemin.begin(), chemin.end(), '/', '\\');
    return chemin;
}

// A site of root's own whose settings name a folder of another user, or
// whose base's settings file another user may change, as its owner or
// through an ACL entry: root opens nothing in that folder and reads nothing
// of that file (its log folder, named there, and the data folder stay
// untouched), and says so once.
TEST(SiteDUnUtilisateur, RootNOuvreRienDansLeDossierDUnAutreQueNommentSesReglages)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root runs its own site: needs root";
    const tests::UtilisateurDeTest trb;
    ASSERT_TRUE(trb.Cree()) << "useradd refused to make a user";
    const struct {
        const char *nom;
        bool fichier; // the settings file, otherwise a folder
        bool acl;     // an ACL entry of trb's, otherwise trb owns it
    } cas[] = {
        {"a folder of another user", false, false},
        {"a settings file of another user", true, false},
        {"root's data folder, with an ACL entry that lets another user write", false, true},
        {"root's settings file, with an ACL entry that lets another user write", true, true},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string racine = dir.path().toStdString();
        Poste a("A", "127.0.0.2", 24626);
        a.Creer(racine, {}, "");
        const std::string autre = c.acl && !c.fichier ? a.dossier + "/C/VN_Data" : racine + "/autre";
        fs::create_directories(autre);
        const std::string systeme = a.dossier + "/C/Brennick/Vorlane/Config/VN3_Systeme.ini";
        if (!c.acl)
            ASSERT_TRUE(platform::ini::WriteValue(systeme, "Base_01", "Dossier_Log", Windows(autre) + "\\"));
        const std::string qui = c.acl ? "" : " belongs to user " + trb.nom() + " (uid " + std::to_string(trb.uid()) + ")";
        const std::string peut = c.acl ? "user " + trb.nom() + " (uid " + std::to_string(trb.uid()) + ") may change " : "";
        const std::string ligne =
            c.fichier
                ? "Err: Instance: this copy runs as root and reads no file that another user can change: " + peut +
                      systeme + qui + "\n"
                : "Err: Instance: this copy runs as root and opens nothing in a folder that another user can change: " +
                      peut + autre + qui + "\n";
        const std::string juge = c.fichier ? systeme : autre;
        if (c.acl)
            ASSERT_TRUE(tests::AjouterACL(juge, tests::EntreeACL::Utilisateur, trb.uid(), 7));
        else
            ::chown(juge.c_str(), trb.uid(), trb.gid());
        const std::map<std::string, std::string> avant = EtatDeTout(autre);

        QProcess root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        root.setProcessEnvironment(env);
        root.start(QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel"), {});
        ASSERT_TRUE(root.waitForStarted());
        std::string sortie;
        Attendre([&] {
            root.waitForReadyRead(100);
            sortie += root.readAllStandardError().toStdString();
            return Compter(sortie, ligne) > 0 || root.state() == QProcess::NotRunning;
        }, kDelaiS);
        root.terminate();
        if (!root.waitForFinished(kDelaiS * 1000))
            root.kill();
        root.waitForFinished();
        sortie += root.readAllStandardError().toStdString();
        EXPECT_EQ(Compter(sortie, ligne), 1u) << sortie;
        EXPECT_EQ(EtatDeTout(autre), avant) << "root wrote in the folder that the other user's settings name";
    }
}

// Another user's Samba user share, which root's site never names, is none of
// the site's folders: root's start runs its own site.
TEST(MachineSiteDUnUtilisateur, LePartageDUnAutreQueLeSiteNeNommePasLaisseRootLancerSonSite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root runs its own site: needs root";
    const tests::UtilisateurDeTest trb;
    ASSERT_TRUE(trb.Cree()) << "useradd refused to make a user";
    tests::PartagesDeTest partages;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string racine = dir.path().toStdString();
    const std::string sien = racine + "/sien";
    fs::create_directory(sien);
    ASSERT_EQ(::chown(sien.c_str(), trb.uid(), trb.gid()), 0);
    const std::string nom = "tandrel" + std::to_string(::getpid());
    ASSERT_NE(partages.Partager(nom, nom, sien, trb.uid(), trb.gid()), "");
    Poste a("A", "127.0.0.2", 24628);
    a.Creer(racine, {}, "");
    const std::map<std::string, std::string> avant = EtatDeTout(sien);
    EXPECT_TRUE(RootTientLeSite(a)) << "another user's share that the site does not name kept root's start out";
    EXPECT_EQ(EtatDeTout(sien), avant);
}

} // namespace
