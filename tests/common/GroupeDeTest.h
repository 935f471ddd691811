#pragma once
// A group of the system made for one test (groupadd, which needs root) and
// removed at its end; its members are users that already exist. And a user
// made the same way (useradd), with a group of its own and no home.
#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

class GroupeDeTest {
public:
    // With NUMERO, a second name of that group number (groupadd -o).
    explicit GroupeDeTest(const std::vector<std::string> &membres, gid_t numero = static_cast<gid_t>(-1))
        : nom_("tandrel-t" + std::to_string(::getpid()) + "-" + std::to_string(compteur()++))
    {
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
        if (LancerCommande({"useradd", "--system", "--user-group", "--no-create-home", "--shell", "/usr/sbin/nologin", nom_}) != 0)
            return;
        if (const passwd *p = ::getpwnam(nom_.c_str())) {
            uid_ = p->pw_uid;
            gid_ = p->pw_gid;
        }
    }
    ~UtilisateurDeTest()
    {
        if (uid_ != static_cast<uid_t>(-1))
            LancerCommande({"userdel", nom_});
    }
    UtilisateurDeTest(const UtilisateurDeTest &) = delete;
    UtilisateurDeTest &operator=(const UtilisateurDeTest &) = delete;

    bool Cree() const { return uid_ != static_cast<uid_t>(-1); }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    const std::string &nom() const { return nom_; }

private:
    static int &compteur()
    {
        static int n = 0;
        return n;
    }

    std::string nom_;
    uid_t uid_ = static_cast<uid_t>(-1);
    gid_t gid_ = static_cast<gid_t>(-1);
};

} // namespace tests
