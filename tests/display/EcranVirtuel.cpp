// Test entry on a real display: a virtual X server of its own (Xvfb, as the
// screenshot scripts start it) and Qt's xcb platform, so that a box is shown,
// waits and is answered as in front of a person. Listing the tests needs no
// display.
#include "tests/display/EcranVirtuel.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

std::string g_ecran;
bool g_installe = false;
// The display's cookie files, in a folder of this process's user alone.
std::unique_ptr<QTemporaryDir> g_cookies;

using Cookie = std::array<char, 16>;

// Writes an authority file of one entry for any host (family 0xffff), as
// xauth does: for display NUMBER, or for every display when it is empty
// (the server takes every entry of its file whatever its number).
bool EcrireCookie(const std::string &chemin, const std::string &numero, const Cookie &cookie)
{
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    const auto champ = [&f](const char *octets, size_t n) {
        f.put(char(n >> 8)).put(char(n & 0xff)).write(octets, std::streamsize(n));
    };
    f.put(char(0xff)).put(char(0xff));
    champ("", 0);
    champ(numero.data(), numero.size());
    champ("MIT-MAGIC-COOKIE-1", 18);
    champ(cookie.data(), cookie.size());
    f.close();
    return bool(f);
}

// Starts Xvfb with a fresh cookie, which it asks of every client (so that
// another user of the computer cannot reach the windows of the tests);
// Xvfb writes its display number on a pipe once it takes clients. Answers
// its pid, or 0; the clients' cookie file is then in XAUTHORITY.
pid_t DemarrerXvfb()
{
    Cookie cookie;
    if (::getrandom(cookie.data(), cookie.size(), 0) != ssize_t(cookie.size()))
        return 0;
    g_cookies = std::make_unique<QTemporaryDir>();
    const std::string serveur = g_cookies->filePath("serveur").toStdString();
    if (!g_cookies->isValid() || !EcrireCookie(serveur, "", cookie))
        return 0;
    int tube[2];
    if (::pipe(tube) != 0)
        return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(tube[0]);
        const std::string fd = std::to_string(tube[1]);
        const int nul = ::open("/dev/null", O_WRONLY);
        if (nul >= 0) {
            ::dup2(nul, 1);
            ::dup2(nul, 2);
        }
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-auth", serveur.c_str(), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(tube[1]);
    if (pid < 0) {
        ::close(tube[0]);
        return 0;
    }
    std::string numero;
    pollfd p{tube[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 20000) > 0 && ::read(tube[0], &c, 1) == 1 && c != '\n')
        numero += c;
    ::close(tube[0]);
    const std::string client = g_cookies->filePath("client").toStdString();
    if (numero.empty() || !EcrireCookie(client, numero, cookie)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return 0;
    }
    ::setenv("XAUTHORITY", client.c_str(), 1);
    g_ecran = ":" + numero;
    return pid;
}

} // namespace

bool XvfbInstalle() { return g_installe; }

const std::string &EcranVirtuel() { return g_ecran; }

GestionnaireFenetres::GestionnaireFenetres()
{
    if (g_ecran.empty() || QStandardPaths::findExecutable("openbox").isEmpty())
        return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nul = ::open("/dev/null", O_WRONLY);
        if (nul >= 0) {
            ::dup2(nul, 1);
            ::dup2(nul, 2);
        }
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    pid_ = pid > 0 ? pid : 0;
}

GestionnaireFenetres::~GestionnaireFenetres()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

int main(int argc, char **argv)
{
    bool liste = false;
    for (int i = 1; i < argc; ++i)
        liste = liste || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    pid_t xvfb = 0;
    g_installe = !QStandardPaths::findExecutable("Xvfb").isEmpty();
    if (!liste && g_installe)
        xvfb = DemarrerXvfb();
    if (xvfb > 0) {
        ::setenv("DISPLAY", g_ecran.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int code = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleMock(&argc, argv);
        code = RUN_ALL_TESTS();
    }
    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    g_cookies.reset();
    return code;
}
