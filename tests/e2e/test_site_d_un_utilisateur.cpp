// Root starts the program, the launcher and the maintenance command only on
// a site that is wholly root's: a site of an ordinary user, or one that
// another user can change through a folder, a settings file, a link or a
// group it may join, keeps root out before anything of it is opened.
#include "Poste.h"

#include "foundation/FichierPid.h"
#include "platform/ini/Ini.h"
#include "platform/text/ShellWord.h"
#include "tests/common/ACLDeTest.h"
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
#include <set>
#include <sstream>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr int kDelaiS = 90;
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

// The real, effective, saved and file-system uids of a process.
std::string Uids(pid_t pid)
{
    std::istringstream status(Lire("/proc/" + std::to_string(pid) + "/status"));
    for (std::string ligne; std::getline(status, ligne);)
        if (ligne.rfind("Uid:", 0) == 0)
            return ligne.substr(4);
    return "(no process)";
}

std::string UidsDe(int uid)
{
    const std::string u = "\t" + std::to_string(uid);
    return u + u + u + u;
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

// Root, in a terminal of its own and a folder that only root may enter,
// starts the program, the launcher and the maintenance command on a site of
// an ordinary user: each stays out with one line that names the user and
// gives the command that starts it as that user in a terminal of its own.
// Root pastes that command from a shell that holds a secret, a descriptor
// on a file of root's alone and a display of root's: the user's processes
// never hold root's terminal nor work in root's folder, what the user's
// program file types into its terminals never reaches root's shell, it
// sees no variable or descriptor of root's, and the real program runs.
TEST(SiteDUnUtilisateur, RootResteDehorsEtDonneLaCommandeQuiLeLanceDansUnTerminalASoi)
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
    const std::string injecte = racine + "/injecte";
    const std::string secret = prive + "/secret";
    std::ofstream(secret) << "root's alone\n";
    // What the user's program file saw, in a folder the user may write.
    const std::string vu = racine + "/vu";
    ASSERT_TRUE(fs::create_directory(vu));
    ASSERT_EQ(::chown(vu.c_str(), u.uid(), u.gid()), 0);

    // A display that nobody serves, whose key only root may read.
    tests::TerminalDeTest terminal(prive, {"/bin/sh", "-i"},
                                   {"QT_QPA_PLATFORM=offscreen", "PS1=# ", "SECRET=do-not-pass",
                                    "DISPLAY=:731", "XAUTHORITY=" + prive + "/.Xauthority"});
    ASSERT_TRUE(terminal.Ouvert());
    int commandes = 0;
    // Types COMMANDE into root's shell; answers its exit status, or -1
    // when it has not ended within the wait (the user's copy runs on).
    const auto taper = [&](const std::string &commande) {
        // Quoted apart, so that the echo of what is typed never reads as its answer.
        const std::string fin = "fin" + std::to_string(++commandes) + "=";
        terminal.Taper(commande + "; echo \"fin\"" + std::to_string(commandes) + "=$?\n");
        if (!terminal.Attendre(fin, kDelaiS))
            return -1;
        terminal.Attendre("\n", 5);
        return std::atoi(terminal.Vu().c_str() + terminal.Vu().rfind(fin) + fin.size());
    };
    const std::string commande = "env -i -C / bash -c 'for f in /proc/$$/fd/*; do n=${f##*/}; ((n < 3)) || exec "
                                 "{n}>&-; done; exec \"$@\"' _ runuser -P -u " + u.nom() + " -- setpriv --reset-env ";
    const std::string debut = "Err: Instance: this copy, started by root, stops: root runs only a site that is wholly "
                              "its own, which no other user can change, and " +
                              a.dossier + " belongs to user " + u.nom() + " (uid " + std::to_string(u.uid()) +
                              "); the site is user " + u.nom() + " (uid " + std::to_string(u.uid()) +
                              ")'s: start it as that user, in a terminal of its own: ";
    const struct {
        const char *nom;
        std::string tape, commande;
    } cas[] = {
        {"the program", a.dossier + "/VN3_Tools_Tandrel /Batch=", commande + a.dossier + "/VN3_Tools_Tandrel /Batch="},
        {"the launcher", a.dossier + "/VN3_Tools_Tandrel_Launcher", commande + a.dossier + "/VN3_Tools_Tandrel_Launcher"},
        {"the maintenance command", std::string(TANDREL_GLIMDB_PROGRAMME) + " check " + donnees,
         commande + TANDREL_GLIMDB_PROGRAMME + " check " + donnees},
    };
    std::map<std::string, std::string> commandesDonnees;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        const size_t avant = terminal.Vu().size();
        const int statut = taper(c.tape);
        const std::string fautes = tests::CeQueTiennentSesProcessus(u.uid(), terminal.Peripherique(), prive);
        if (statut < 0) {
            // The copy ran as the user: what it held says why that is wrong.
            ADD_FAILURE() << "root's start ran on the user's site:\n" << fautes << terminal.Vu();
            if (const auto pid = PidDuFichier(FichierPid(a.dossier + "/")); pid > 0)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            terminal.Attendre("fin" + std::to_string(commandes) + "=", kDelaiS);
            continue;
        }
        EXPECT_EQ(statut, 1) << terminal.Vu().substr(avant);
        const std::string ligne = LigneVue(terminal.Vu().substr(avant), "Err: Instance:");
        ASSERT_EQ(ligne.rfind(debut, 0), 0u) << ligne << "\n" << terminal.Vu().substr(avant);
        EXPECT_EQ(ligne.substr(debut.size()), c.commande);
        EXPECT_EQ(Compter(terminal.Vu().substr(avant), "Err:"), 1u) << terminal.Vu().substr(avant);
        commandesDonnees[c.nom] = ligne.substr(debut.size());
    }
    ASSERT_EQ(commandesDonnees.size(), 3u);
    EXPECT_EQ(Journaux(a), "") << "root wrote in the user's site";

    // The user's program file, as the user may make it: it notes what it
    // was given, types a command into every terminal it holds, then runs
    // the program.
    const std::string programme = a.dossier + "/VN3_Tools_Tandrel";
    fs::rename(programme, programme + ".vrai");
    std::ofstream(programme) << "#!/bin/sh\n"
                             << "tr '\\0' '\\n' < /proc/$$/environ > " << vu << "/environ\n"
                             << "ls -l /proc/$$/fd | sed -n 's/.* \\([0-9]*\\) -> /\\1 /p' > " << vu << "/fd\n"
                             << "cat > " << vu << "/lu 2>&1 <&7\n"
                             << "pwd > " << vu << "/dossier\n"
                             << TANDREL_INJECTEUR << " 'id -u > " << injecte << "\n'\n"
                             << "exec " << programme << ".vrai \"$@\"\n";
    ASSERT_EQ(::chmod(programme.c_str(), 0755), 0);
    ASSERT_EQ(::lchown(programme.c_str(), u.uid(), u.gid()), 0);

    // Root pastes the program's command as the line gives it, from a shell
    // with a descriptor on its secret and no platform of Qt's named.
    EXPECT_EQ(taper("unset QT_QPA_PLATFORM; exec 7< " + secret), 0);
    terminal.Taper(commandesDonnees["the program"] + "; echo \"fin\"-du-programme=$?\n");
    pid_t pid = 0;
    EXPECT_TRUE(Attendre([&] {
        pid = static_cast<pid_t>(PidDuFichier(FichierPid(a.dossier + "/")));
        return Compter(Journaux(a), "----- Init: Duration:") == 1 && pid > 0;
    }, kDelaiS))
        << Journaux(a);
    EXPECT_EQ(Uids(pid), UidsDe(static_cast<int>(u.uid())));
    EXPECT_EQ(tests::CeQueTiennentSesProcessus(u.uid(), terminal.Peripherique(), prive), "");
    // It saw a login's variables only, the terminal and its own script only, and "/".
    std::set<std::string> noms;
    std::istringstream variables(Lire(vu + "/environ"));
    for (std::string v; std::getline(variables, v);)
        noms.insert(v.substr(0, v.find('=')));
    noms.erase("TERM");
    EXPECT_EQ(noms, (std::set<std::string>{"HOME", "LOGNAME", "PATH", "SHELL", "USER"})) << Lire(vu + "/environ");
    std::string autres;
    std::istringstream fds(Lire(vu + "/fd"));
    for (std::string l; std::getline(fds, l);)
        if (l.rfind("0 ", 0) != 0 && l.rfind("1 ", 0) != 0 && l.rfind("2 ", 0) != 0 && l.find(programme) == std::string::npos)
            autres += l + "\n";
    EXPECT_EQ(autres, "") << Lire(vu + "/fd");
    EXPECT_EQ(Compter(Lire(vu + "/lu"), "root's alone"), 0u) << Lire(vu + "/lu");
    EXPECT_EQ(Lire(vu + "/dossier"), "/\n");
    if (pid > 0)
        ::kill(pid, SIGTERM);
    EXPECT_TRUE(terminal.Attendre("fin-du-programme=0", kDelaiS)) << terminal.Vu();
    // The maintenance command, pasted: it runs as the user.
    EXPECT_EQ(taper(commandesDonnees["the maintenance command"]), 0) << terminal.Vu();
    // Whatever the user's file typed would have run by now in root's shell.
    EXPECT_EQ(taper("true"), 0);
    EXPECT_FALSE(fs::exists(injecte)) << "root's shell ran what the user's process typed: " << Lire(injecte);
    EXPECT_EQ(NonA(a.dossier, static_cast<int>(u.uid())), "");
    terminal.Taper("exit\n");
}

// A site of a uid that has no account stays out too: root cannot say whom
// to start it as.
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
                          "'s, which has no account: give the site to a user that has one, and start it as that "
                          "user\n");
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

// The commands that the handbook's row starting with DEBUT gives (its code
// spans), the first that holds CLE, its words in capitals
// (PATH, USER, ...) filled in from VALEURS as a shell takes them.
std::string CommandeDuManuel(const std::string &debut, const std::string &cle,
                             const std::map<std::string, std::string> &valeurs)
{
    std::istringstream manuel(Lire(std::string(TANDREL_SOURCE_DIR) + "/docs/operating.md"));
    for (std::string ligne; std::getline(manuel, ligne);) {
        const size_t rangee = ligne.find("| \"" + debut);
        if (rangee == std::string::npos || rangee > 4)
            continue;
        for (size_t i = ligne.find('`'); i != std::string::npos; i = ligne.find('`', i + 1)) {
            const size_t fin = ligne.find('`', i + 1);
            std::string commande = ligne.substr(i + 1, fin - i - 1);
            i = fin;
            if (commande.find(cle) == std::string::npos)
                continue;
            for (const auto &[mot, valeur] : valeurs)
                for (size_t p = 0; (p = commande.find(mot, p)) != std::string::npos;) {
                    const bool seul = (p == 0 || !std::isalnum(static_cast<unsigned char>(commande[p - 1]))) &&
                                      !std::isalnum(static_cast<unsigned char>(commande[p + mot.size()]));
                    const std::string mis = seul ? platform::text::ShellWord(valeur) : mot;
                    commande.replace(p, mot.size(), mis);
                    p += mis.size();
                }
            return commande;
        }
    }
    ADD_FAILURE() << "no command with " << cle << " in the row " << debut;
    return "false";
}

// Every command that a handbook's row gives root to mend a site (an owner, a
// mode, a folder to remove), run as the row writes it on the path that the
// line names, after the site's user swapped what it names, or a folder on
// its way, for a link to files that are not its own: those files stay as
// they were. Run on the site as it was, the command mends it.
TEST(SiteDUnUtilisateur, LesCommandesQueLeManuelDonneARootNeSuiventAucunLien)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root runs the handbook's commands: needs root";
    const tests::UtilisateurDeTest tra, trb;
    ASSERT_TRUE(tra.Cree() && trb.Cree()) << "useradd refused to make a user";
    const std::string illisible = "Err: BTRieve: GLIMnnn.bt6 holds part of transaction N, which cannot be finished or "
                                  "proven whole while its control file ... cannot be read";
    const std::string autreUtilisateur = "Err: BTRieve: GLIMnnn.bt6 holds part of transaction N, which cannot be "
                                         "finished: its control file ... belongs to another user";
    const std::string refus = "Err: Instance: this copy, started by root, stops:";
    const std::string pidAilleurs = "Warning: Instance: the pid file cannot be kept in the site's folder";
    const std::string pidNullePart = "Warning: Instance: the pid file can be kept neither in the site's folder";
    const auto parti = [](const std::string &c) { EXPECT_FALSE(fs::exists(fs::symlink_status(c))) << c; };
    const std::string dossierRefuse = "Err: Instance: this copy runs as root and opens nothing in a folder";
    const std::string fichierRefuse = "Err: Instance: this copy runs as root and reads no file";
    enum Piege { Aucun, LeNomEstUnLien, SonDossierEstUnLien };
    // In the user's site: a control file of root's in its data folder, and
    // a folder of another user; in root's: a link of another user.
    const struct Cas {
        const char *nom;
        std::string rangee, cle; // the row, and what its command holds
        std::string mot;    // the word of the command for the path the line names
        std::string chemin; // that path, under the site
        Piege piege;
        std::function<void(const std::string &chemin)> mende; // checks the mend on the site as it was
    } cas[] = {
        {"the control file that the user cannot read", illisible, "chown", "PATH", "C/VN_Data/.btrtx2-7", Aucun,
         [&](const std::string &c) {
             struct stat st {};
             EXPECT_TRUE(::lstat(c.c_str(), &st) == 0 && st.st_uid == tra.uid() && (st.st_mode & 0777) == 0644);
         }},
        {"the control file that the user cannot read, itself a link", illisible, "chown", "PATH",
         "C/VN_Data/.btrtx2-7", LeNomEstUnLien, nullptr},
        {"the control file that the user cannot read, its folder a link", illisible, "chown", "PATH",
         "C/VN_Data/.btrtx2-7", SonDossierEstUnLien, nullptr},
        {"the control file of another user", autreUtilisateur, "chown", "PATH", "C/VN_Data/.btrtx2-7", Aucun,
         [&](const std::string &c) {
             struct stat st {};
             EXPECT_TRUE(::lstat(c.c_str(), &st) == 0 && st.st_uid == tra.uid());
         }},
        {"the control file of another user, itself a link", autreUtilisateur, "chown", "PATH", "C/VN_Data/.btrtx2-7",
         LeNomEstUnLien, nullptr},
        {"the control file of another user, its folder a link", autreUtilisateur, "chown", "PATH",
         "C/VN_Data/.btrtx2-7", SonDossierEstUnLien, nullptr},
        {"a folder of another user in the user's site", refus, "chown -R NAME:", "FOLDER", "C/VN_Data", Aucun,
         [&](const std::string &c) {
             struct stat st {};
             EXPECT_TRUE(::lstat((c + "/.btrtx2-7").c_str(), &st) == 0 && st.st_uid == tra.uid());
         }},
        {"a folder of another user in the user's site, itself a link", refus, "chown -R NAME:", "FOLDER", "C/VN_Data",
         LeNomEstUnLien, nullptr},
        {"a folder of another user in the user's site, its folder a link", refus, "chown -R NAME:", "FOLDER", "C/VN_Data",
         SonDossierEstUnLien, nullptr},
        {"a folder that others may change in the user's site, its folder a link", refus, "runuser -u NAME -- chmod",
         "FOLDER", "C/VN_Data", SonDossierEstUnLien, nullptr},
        {"a link of the user's that leads out of its site", refus, "runuser -u NAME -- rm", "LINK", "C/VN_Data",
         LeNomEstUnLien, nullptr},
        {"a folder of another user in the site's folder of this computer", pidAilleurs, "rm -r", "FOLDER",
         "C/VN_Data", Aucun, parti},
        {"a folder of another user in the site's folder of this computer, itself a link", pidAilleurs, "rm -r",
         "FOLDER", "C/VN_Data", LeNomEstUnLien, nullptr},
        {"a folder of another user in the site's folder of this computer, its folder a link", pidAilleurs, "rm -r",
         "FOLDER", "C/VN_Data", SonDossierEstUnLien, nullptr},
        {"a folder of another user in the user's folder under /tmp", pidNullePart, "rm -r", "PATH", "C/VN_Data", Aucun,
         parti},
        {"a folder of another user in the user's folder under /tmp, its folder a link", pidNullePart, "rm -r", "PATH",
         "C/VN_Data", SonDossierEstUnLien, nullptr},
        {"root's site, a link of another user", refus, "chown -R root:", "FOLDER", "C/VN_Data",
         LeNomEstUnLien, nullptr},
        {"root's site, a link of another user, for a group", refus, "chmod -R g-w", "FOLDER",
         "C/VN_Data", LeNomEstUnLien, nullptr},
        {"root's copy, a folder that is a link of another user", dossierRefuse, "chown root: FOLDER", "FOLDER",
         "C/VN_Data", LeNomEstUnLien, nullptr},
        {"root's copy, a settings file that is a link of another user", fichierRefuse, "chown root: FILE", "FILE",
         "C/VN_Data/.btrtx2-7", LeNomEstUnLien, nullptr},
        {"root's copy, a settings file that is a link", fichierRefuse, "cp --remove-destination", "FILE",
         "C/VN_Data/.btrtx2-7", LeNomEstUnLien, nullptr},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string racine = dir.path().toStdString();
        ASSERT_EQ(::chmod(racine.c_str(), 0755), 0);
        const bool deRoot = std::string(c.nom).rfind("root's", 0) == 0;
        // The user's site with its data folder and a control file in it.
        const std::string site = racine + "/site", chemin = site + "/" + c.chemin;
        fs::create_directories(site + "/C/VN_Data");
        std::ofstream(site + "/C/VN_Data/.btrtx2-7") << "record";
        ::chmod((site + "/C/VN_Data/.btrtx2-7").c_str(), 0600);
        if (!deRoot)
            for (const std::string &d : {site, site + "/C"})
                ASSERT_EQ(::chown(d.c_str(), tra.uid(), tra.gid()), 0);
        const uid_t donnees = std::string(c.nom).find("another user in") != std::string::npos ? trb.uid()
                              : deRoot                                                         ? 0
                                                                                               : tra.uid();
        ASSERT_EQ(::chown((site + "/C/VN_Data").c_str(), donnees, donnees), 0);
        if (std::string(c.nom).find("may change") != std::string::npos)
            ::chmod((site + "/C/VN_Data").c_str(), 0777);
        // What is not the user's: root's files and another user's, of the
        // same names as the site's.
        const std::string dehors = racine + "/dehors", autre = dehors + "/autre";
        for (const std::string &d : {dehors, autre}) {
            fs::create_directories(d + "/C/VN_Data");
            std::ofstream(d + "/C/VN_Data/.btrtx2-7") << "a record of " << d;
            ::chmod((d + "/C/VN_Data/.btrtx2-7").c_str(), 0600);
        }
        ::chown(autre.c_str(), trb.uid(), trb.gid());
        for (const auto &e : fs::recursive_directory_iterator(autre))
            ::chown(e.path().c_str(), trb.uid(), trb.gid());
        ::chmod((autre + "/C/VN_Data").c_str(), 0775);
        const std::map<std::string, std::string> avant = EtatDeTout(dehors);

        // The site's user, or in root's site another user, plants its link.
        const uid_t poseur = deRoot ? trb.uid() : tra.uid();
        const std::string cible = deRoot ? autre : dehors;
        const auto planter = [&](const std::string &sous) {
            const std::string nom = site + "/" + sous;
            fs::remove_all(nom);
            fs::create_symlink(cible + "/" + sous, nom);
            ::lchown(nom.c_str(), poseur, poseur);
        };
        if (c.piege == LeNomEstUnLien)
            planter(c.chemin);
        else if (c.piege == SonDossierEstUnLien)
            planter(fs::path(c.chemin).parent_path().string());
        const std::string commande =
            CommandeDuManuel(c.rangee, c.cle, {{c.mot, chemin}, {"USER", tra.nom()}, {"NAME", tra.nom()}, {"OWNER", tra.nom()}});
        QProcess::execute("/bin/sh", {"-c", QString::fromStdString(commande)});
        EXPECT_EQ(EtatDeTout(dehors), avant) << commande << " changed files that are not the user's";
        if (c.mende)
            c.mende(chemin);
    }
}

} // namespace
