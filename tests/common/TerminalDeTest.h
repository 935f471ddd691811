#pragma once
// A terminal window of root's for one test: a pseudo-terminal whose session
// a command leads (a shell, say), started in a given folder; the test types
// into it, reads what it shows, and closes it as a window closes. And what
// the processes of a user hold of it: their controlling terminal and their
// working folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tests {

class TerminalDeTest {
public:
    // ARGS run in DOSSIER, with ENV ("NAME=value") over this process's environment.
    TerminalDeTest(const std::string &dossier, std::vector<std::string> args, const std::vector<std::string> &env = {})
    {
        maitre_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char esclave[128] = "";
        if (maitre_ < 0 || ::grantpt(maitre_) != 0 || ::unlockpt(maitre_) != 0 ||
            ::ptsname_r(maitre_, esclave, sizeof esclave) != 0)
            return;
        struct stat st {};
        if (::stat(esclave, &st) == 0)
            rdev_ = st.st_rdev;
        std::vector<std::string> environnement(env);
        for (char **e = environ; *e; ++e) {
            const std::string v = *e;
            bool remplace = false;
            for (const std::string &n : env)
                remplace = remplace || n.substr(0, n.find('=') + 1) == v.substr(0, v.find('=') + 1);
            if (!remplace)
                environnement.push_back(v);
        }
        std::vector<char *> argv, envp;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string &e : environnement)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // The terminal's first opener in a new session takes it as its own.
            const int tty = ::setsid() < 0 ? -1 : ::open(esclave, O_RDWR);
            if (tty < 0 || ::dup2(tty, 0) < 0 || ::dup2(tty, 1) < 0 || ::dup2(tty, 2) < 0 ||
                ::chdir(dossier.c_str()) != 0)
                ::_exit(126);
            ::signal(SIGHUP, SIG_DFL);
            ::signal(SIGINT, SIG_DFL);
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~TerminalDeTest()
    {
        Fermer();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TerminalDeTest(const TerminalDeTest &) = delete;
    TerminalDeTest &operator=(const TerminalDeTest &) = delete;

    bool Ouvert() const { return pid_ > 0; }
    dev_t Peripherique() const { return rdev_; }

    void Taper(const std::string &texte) const
    {
        if (maitre_ >= 0 && ::write(maitre_, texte.data(), texte.size()) < 0)
            return;
    }

    // Reads what the terminal shows until TEXTE is among it, or SECONDES pass.
    bool Attendre(const std::string &texte, int secondes)
    {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(secondes);
        while (vu_.find(texte) == std::string::npos) {
            const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
            if (reste.count() <= 0 || maitre_ < 0)
                return false;
            pollfd p{maitre_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(reste.count(), 200))) <= 0)
                continue;
            char tampon[4096];
            const ssize_t n = ::read(maitre_, tampon, sizeof tampon);
            if (n <= 0)
                return vu_.find(texte) != std::string::npos;
            vu_.append(tampon, static_cast<size_t>(n));
        }
        return true;
    }
    const std::string &Vu() const { return vu_; }

    // Closes the window: the system hangs the terminal up.
    void Fermer()
    {
        if (maitre_ >= 0)
            ::close(maitre_);
        maitre_ = -1;
    }

    // The end of the command that leads the terminal: its wait status, or -1.
    int Fin(int secondes)
    {
        for (int i = 0; i < secondes * 10 && pid_ > 0; ++i) {
            int statut = 0;
            if (::waitpid(pid_, &statut, WNOHANG) == pid_) {
                pid_ = 0;
                return statut;
            }
            ::usleep(100000);
        }
        return -1;
    }

private:
    int maitre_ = -1;
    pid_t pid_ = 0;
    dev_t rdev_ = 0;
    std::string vu_;
};

// Which standard descriptors (0 to 2) of process PID are the terminal
// TERMINAL, or the file AUSSI when given: one line each ("" when none).
inline std::string DescripteursRetenus(pid_t pid, dev_t terminal, const struct stat *aussi = nullptr)
{
    std::string retenus;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        const std::string chemin = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        if (::stat(chemin.c_str(), &st) != 0)
            retenus += chemin + " cannot be read\n";
        else if (S_ISCHR(st.st_mode) && st.st_rdev == terminal)
            retenus += "descriptor " + std::to_string(fd) + " is the terminal\n";
        else if (aussi && st.st_dev == aussi->st_dev && st.st_ino == aussi->st_ino)
            retenus += "descriptor " + std::to_string(fd) + " is the file that stands for it\n";
    }
    return retenus;
}

// What the processes of UID hold of a terminal TERMINAL or of a folder
// DOSSIER: one line a process that has TERMINAL as its controlling
// terminal, or works in DOSSIER or below it ("" when none does).
inline std::string CeQueTiennentSesProcessus(uid_t uid, dev_t terminal, const std::string &dossier)
{
    std::string fautes;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0 || st.st_uid != uid)
            continue;
        std::ifstream f(e.path() / "stat");
        std::string ligne;
        std::getline(f, ligne);
        const size_t fin = ligne.rfind(')');
        if (fin == std::string::npos)
            continue;
        std::istringstream champs(ligne.substr(fin + 2));
        std::string etat;
        long ppid = 0, pgrp = 0, session = 0, ttyNr = 0;
        champs >> etat >> ppid >> pgrp >> session >> ttyNr;
        const auto nr = static_cast<unsigned long>(ttyNr);
        const unsigned majeur = (nr >> 8) & 0xfff, mineur = (nr & 0xff) | ((nr >> 12) & 0xfff00);
        const std::string nom = ligne.substr(0, fin + 1);
        if (ttyNr != 0 && majeur == major(terminal) && mineur == minor(terminal))
            fautes += nom + " has root's terminal as its own\n";
        const std::string cwd = std::filesystem::read_symlink(e.path() / "cwd", ec).string();
        if (!cwd.empty() && (cwd == dossier || cwd.rfind(dossier + "/", 0) == 0))
            fautes += nom + " works in " + cwd + "\n";
    }
    return fautes;
}

} // namespace tests
