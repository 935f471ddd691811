#pragma once
// A group of the system made for one test (groupadd, which needs root) and
// removed at its end; its members are users that already exist. And a user
// made the same way (useradd), with a group of its own and no home. Their
// names are the test's own, and no other test meets them; a Samba user
// share, which every root start meets, is planted through PartageDeTest.h.
#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tests {

inline int LancerCommande(std::vector<std::string> args)
{
    // Built before the fork: the child of a threaded process may not allocate.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int statut = 0;
    if (pid < 0 || ::waitpid(pid, &statut, 0) != pid || !WIFEXITED(statut))
        return -1;
    return WEXITSTATUS(statut);
}

// The accounts and groups that a test ended midway (killed at its time
// limit) left: their names hold the pid of the test that made them, which
// runs no more.
inline void EffacerLesRestes()
{
    const auto fini = [](const std::string &nom, const std::string &debut) {
        if (nom.rfind(debut, 0) != 0)
            return false;
        const long pid = std::strtol(nom.c_str() + debut.size(), nullptr, 10);
        return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    };
    std::vector<std::string> utilisateurs, groupes;
    ::setpwent();
    while (const passwd *p = ::getpwent())
        if (fini(p->pw_name, "tandrel-u"))
            utilisateurs.push_back(p->pw_name);
    ::endpwent();
    for (const std::string &u : utilisateurs)
        LancerCommande({"userdel", "--force", u});
    ::setgrent();
    while (const group *g = ::getgrent())
        if (fini(g->gr_name, "tandrel-t") || fini(g->gr_name, "tandrel-u"))
            groupes.push_back(g->gr_name);
    ::endgrent();
    for (const std::string &g : groupes)
        LancerCommande({"groupdel", g});
}

class GroupeDeTest {
public:
    // With NUMERO, a second name of that group number (groupadd -o).
    explicit GroupeDeTest(const std::vector<std::string> &membres, gid_t numero = static_cast<gid_t>(-1))
        : nom_("tandrel-t" + std::to_string(::getpid()) + "-" + std::to_string(compteur()++))
    {
        EffacerLesRestes();
        std::string liste;
        for (const std::string &m : membres)
            liste += (liste.empty() ? "" : ",") + m;
        std::vector<std::string> args{"groupadd", nom_};
        if (numero != static_cast<gid_t>(-1))
            args.insert(args.end(), {"-o", "-g", std::to_string(numero)});
        if (!liste.empty())
            args.insert(args.end(), {"-U", liste});
        if (LancerCommande(args) != 0)
            return;
        if (const group *g = ::getgrnam(nom_.c_str()))
            gid_ = g->gr_gid;
    }
    ~GroupeDeTest()
    {
        if (gid_ != static_cast<gid_t>(-1))
            LancerCommande({"groupdel", nom_});
    }
    GroupeDeTest(const GroupeDeTest &) = delete;
    GroupeDeTest &operator=(const GroupeDeTest &) = delete;

    bool Cree() const { return gid_ != static_cast<gid_t>(-1); }
    gid_t gid() const { return gid_; }
    const std::string &nom() const { return nom_; }

    // Writes MOTDEPASSE as the group's password in /etc/group itself, as a
    // hand edit or an older system leaves it (the tools write it in
    // /etc/gshadow), under the locks the shadow tools take, so that no
    // groupadd running beside loses its line. The line goes with the group.
    bool MotDePasseDansGroup(const std::string &motDePasse) const
    {
        if (!Cree() || ::lckpwdf() != 0)
            return false;
        // The shadow tools' own lock: a file of this pid linked to group.lock.
        const std::string moi = "/etc/group." + std::to_string(::getpid()), verrou = "/etc/group.lock";
        std::ofstream(moi) << ::getpid();
        bool tenu = false;
        for (int essai = 0; essai < 600 && !(tenu = ::link(moi.c_str(), verrou.c_str()) == 0); ++essai)
            ::usleep(100000);
        ::unlink(moi.c_str());
        bool fait = false;
        if (tenu) {
            std::ifstream f("/etc/group");
            std::string tout, ligne;
            while (std::getline(f, ligne)) {
                if (ligne.rfind(nom_ + ":", 0) == 0) {
                    const size_t deux = ligne.find(':', nom_.size() + 1);
                    ligne = nom_ + ":" + motDePasse + ligne.substr(deux);
                    fait = true;
                }
                tout += ligne + "\n";
            }
            const std::string neuf = "/etc/group.tandrel-" + std::to_string(::getpid());
            std::ofstream(neuf) << tout;
            fait = fait && ::chmod(neuf.c_str(), 0644) == 0 && ::rename(neuf.c_str(), "/etc/group") == 0;
            ::unlink(neuf.c_str());
            ::unlink(verrou.c_str());
        }
        ::ulckpwdf();
        return fait;
    }

    // The name of the user running the test.
    static std::string Moi()
    {
        const passwd *p = ::getpwuid(::geteuid());
        return p ? p->pw_name : std::string();
    }

    // Whether the group's only member is this user (a private group).
    static bool AMoiSeul(gid_t gid)
    {
        const std::string moi = Moi();
        const group *g = ::getgrgid(gid);
        if (!g)
            return false;
        for (char **m = g->gr_mem; *m; ++m)
            if (moi != *m)
                return false;
        bool seul = true;
        ::setpwent();
        while (const passwd *p = ::getpwent())
            seul = seul && (p->pw_gid != gid || p->pw_uid == ::geteuid());
        ::endpwent();
        return seul;
    }

private:
    static int &compteur()
    {
        static int n = 0;
        return n;
    }
    std::string nom_;
    gid_t gid_ = static_cast<gid_t>(-1);
};

class UtilisateurDeTest {
public:
    UtilisateurDeTest() : nom_("tandrel-u" + std::to_string(::getpid()) + "-" + std::to_string(compteur()++))
    {
        EffacerLesRestes();
        if (LancerCommande({"useradd", "--system", "--user-group", "--no-create-home", "--shell", "/usr/sbin/nologin", nom_}) != 0)
            return;
        if (const passwd *p = ::getpwnam(nom_.c_str())) {
            uid_ = p->pw_uid;
            gid_ = p->pw_gid;
            // What an earlier account of this uid left there, its processes
            // included, is none of this one's.
            FinirSesProcessus();
            EffacerSecours();
        }
    }
    ~UtilisateurDeTest()
    {
        if (uid_ == static_cast<uid_t>(-1))
            return;
        // A process of the user left by a test that stopped midway would
        // outlive the account and be taken for the next account's of its uid.
        FinirSesProcessus();
        if (LancerCommande({"userdel", nom_}) != 0)
            LancerCommande({"userdel", "--force", nom_});
        EffacerSecours();
    }
    UtilisateurDeTest(const UtilisateurDeTest &) = delete;
    UtilisateurDeTest &operator=(const UtilisateurDeTest &) = delete;

    bool Cree() const { return uid_ != static_cast<uid_t>(-1); }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    const std::string &nom() const { return nom_; }

    // In a child of root's: the process becomes this user, in its own group
    // alone. Answers whether it did.
    bool Devenir() const
    {
        return Cree() && ::setgroups(0, nullptr) == 0 && ::setgid(gid_) == 0 && ::setuid(uid_) == 0;
    }

private:
    static int &compteur()
    {
        static int n = 0;
        return n;
    }
    void FinirSesProcessus() const
    {
        const std::string uid = std::to_string(uid_);
        for (int essai = 0; essai < 100; ++essai) {
            LancerCommande({"pkill", "-KILL", "-U", uid});
            LancerCommande({"pkill", "-KILL", "-u", uid});
            if (LancerCommande({"pkill", "-0", "-U", uid}) != 0 && LancerCommande({"pkill", "-0", "-u", uid}) != 0)
                return;
            ::usleep(50 * 1000);
        }
    }
    // The program's folder of this user under /tmp, for a site whose own
    // folder cannot hold its pid file; a link there is removed, not followed.
    void EffacerSecours() const
    {
        std::error_code e;
        std::filesystem::remove_all("/tmp/VN3_Tools_Tandrel-" + std::to_string(uid_), e);
    }

    std::string nom_;
    uid_t uid_ = static_cast<uid_t>(-1);
    gid_t gid_ = static_cast<gid_t>(-1);
};

} // namespace tests
