// What a copy in secure mode keeps of what its starter gave it: the
// variables that name its display, user, language and time; none that
// makes Qt, the loader or a library load code, and no argument Qt reads.
#include "platform/system/ModeSecurise.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The test process's environment, put back at the end.
struct EnvironnementGarde {
    std::vector<std::string> avant;
    EnvironnementGarde()
    {
        for (char **e = environ; *e; ++e)
            avant.emplace_back(*e);
    }
    ~EnvironnementGarde()
    {
        ::clearenv();
        for (const std::string &v : avant)
            ::setenv(v.substr(0, v.find('=')).c_str(), v.c_str() + v.find('=') + 1, 1);
    }
};

struct Variable {
    const char *nom, *valeur;
    bool gardee;
};

const Variable kVariables[] = {
    {"QT_PLUGIN_PATH", "/home/autre/plugins", false},
    {"QT_QPA_PLATFORM_PLUGIN_PATH", "/home/autre/platforms", false},
    {"QT_QPA_GENERIC_PLUGINS", "marqueur", false},
    {"QT_QPA_PLATFORM", "vnc:port=22", false},
    {"QT_QPA_PLATFORMTHEME", "gtk3", false},
    {"QT_STYLE_OVERRIDE", "autre", false},
    {"QT_IM_MODULE", "autre", false},
    {"QML2_IMPORT_PATH", "/home/autre/qml", false},
    {"LD_LIBRARY_PATH", "/home/autre/lib", false},
    {"LD_PRELOAD", "/home/autre/lib/x.so", false},
    {"GTK_MODULES", "autre", false},
    {"GIO_EXTRA_MODULES", "/home/autre/gio", false},
    {"XDG_CURRENT_DESKTOP", "GNOME", false},
    {"DISPLAY", ":7", true},
    {"XAUTHORITY", "/home/op/.Xauthority", true},
    {"XDG_RUNTIME_DIR", "/run/user/1000", true},
    {"HOME", "/home/op", true},
    {"PATH", "/usr/bin:/bin", true},
    {"LANG", "fr_FR.UTF-8", true},
    {"LC_ALL", "fr_FR.UTF-8", true},
    {"TZ", "Europe/Paris", true},
};

std::vector<std::string> Apres(bool securise, std::vector<std::string> arguments)
{
    std::vector<char *> argv;
    for (std::string &a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    platform::system::OublierLeMilieuNonSur(securise, &argc, argv.data());
    EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
    return {argv.begin(), argv.begin() + argc};
}

TEST(ModeSecurise, NeGardeQueLAffichageLUtilisateurLaLangueEtLHeure)
{
    const std::vector<std::string> arguments{"VN3_Tools_Tandrel", "-platform", "vnc:port=22", "/Base=Current",
                                             "-plugin", "--platformpluginpath=/home/autre", "/Veille=True"};
    for (const bool securise : {false, true}) {
        SCOPED_TRACE(securise ? "secure mode" : "ordinary start");
        const EnvironnementGarde garde;
        for (const Variable &v : kVariables)
            ASSERT_EQ(::setenv(v.nom, v.valeur, 1), 0);
        // (A word that followed an option stays: the program takes it for none of its own.)
        const std::vector<std::string> sansQt{"VN3_Tools_Tandrel", "vnc:port=22", "/Base=Current", "/Veille=True"};
        EXPECT_EQ(Apres(securise, arguments), securise ? sansQt : arguments);
        for (const Variable &v : kVariables) {
            const char *valeur = std::getenv(v.nom);
            if (!securise || v.gardee)
                EXPECT_STREQ(valeur, v.valeur) << v.nom;
            else
                EXPECT_EQ(valeur, nullptr) << v.nom;
        }
    }
}

} // namespace
