// Settings files and the path mapper. Input: a program path, the bytes of a
// settings file, a section, a key, a value and another key, separated by
// the separator line.
// - The program path never maps outside the folder its drive or share maps
//   to, and a UNC path that names no share maps to nothing.
// - A value written reads back byte for byte (when a settings file can hold
//   it) and the other key reads as it did, whatever the file held before;
//   the same through the program's reading and writing of a settings file.
#include "FuzzSupport.h"

#include "foundation/SettingsFiles.h"
#include "platform/ini/Ini.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cctype>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dossier;
std::string g_racine;

bool Sous(const std::string &chemin, const std::string &dossier)
{
    return chemin == dossier || chemin.rfind(dossier + "/", 0) == 0;
}

bool Separateur(char c) { return c == '\\' || c == '/'; }

void VerifierChemin(const std::string &programme)
{
    const std::string natif = platform::paths::ToNativePath(programme);
    if (natif.find("/../") != std::string::npos || natif.ends_with("/..") || natif == "..")
        fuzz::Faute("a mapped path still climbs with ..");
    const std::string u = platform::text::toUtf8(programme);
    if (u.size() >= 2 && Separateur(u[0]) && Separateur(u[1])) {
        if (!natif.empty() && !Sous(natif, g_racine + "/musique") && !Sous(natif, g_racine + "/c/Vorlane") &&
            !Sous(natif, g_racine + "/mnt/pc2") && natif.rfind(g_racine + "/prog/UNC/", 0) != 0)
            fuzz::Faute("a UNC path left its share");
    } else if (u.size() >= 2 && u[1] == ':' && std::isalpha(static_cast<unsigned char>(u[0]))) {
        const char lettre = static_cast<char>(std::toupper(static_cast<unsigned char>(u[0])));
        const std::string racine = lettre == 'C'   ? g_racine + "/c"
                                   : lettre == 'D' ? g_racine + "/d"
                                                   : g_racine + "/prog/Lecteurs/" + std::string(1, lettre);
        if (!Sous(natif, racine))
            fuzz::Faute("a drive path left its drive");
    }
}

// A text a settings line can hold as it is.
bool Ecrivable(const std::string &t, bool nom)
{
    if (t.find_first_of("\r\n") != std::string::npos)
        return false;
    if (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.back() == ' ' || t.back() == '\t'))
        return false;
    if (nom && (t.empty() || t.find_first_of("=]") != std::string::npos || t.front() == ';' || t.front() == '['))
        return false;
    return true;
}

bool MemeNom(const std::string &a, const std::string &b)
{
    return platform::text::toQString(a).compare(platform::text::toQString(b), Qt::CaseInsensitive) == 0;
}

void Ecrire(const std::string &chemin, const std::string &octets)
{
    QFile f(QString::fromStdString(chemin));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(octets.data(), static_cast<qint64>(octets.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::Application(argc, argv);
    g_dossier = std::make_unique<QTemporaryDir>();
    g_racine = g_dossier->path().toStdString();
    QDir d(g_dossier->path());
    for (const char *f : {"c/Vorlane/Settings", "d", "musique/Jingles", "mnt/pc2"})
        d.mkpath(f);
    const std::string &r = g_racine;
    platform::paths::SetTable({"PC1",
                               {{'C', r + "/c"}, {'D', r + "/d"}},
                               r + "/prog/Lecteurs",
                               {{"Partage", r + "/musique"}, {"Lettre", "C:\\Vorlane"}},
                               {{"\\\\PC2\\Data", r + "/mnt/pc2"}}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto p = fuzz::Parties(data, size, 6);
    const std::string &chemin = p[0], &fichier = p[1], &section = p[2], &cle = p[3], &valeur = p[4],
                      &autre = p[5];
    VerifierChemin(chemin);

    const std::string apres = platform::ini::EditBytes(fichier, section, cle, valeur);
    const bool lisible = Ecrivable(section, true) && Ecrivable(cle, true) && Ecrivable(valeur, false);
    if (lisible && platform::ini::FindValue(apres, section, cle) != valeur)
        fuzz::Faute("a value written does not read back byte for byte");
    if (lisible && !MemeNom(autre, cle) &&
        platform::ini::FindValue(apres, section, autre) != platform::ini::FindValue(fichier, section, autre))
        fuzz::Faute("a write changed how another key reads");

    // The same through the program's settings calls, on a file of this drive.
    const std::string programme = "C:\\Vorlane\\Settings\\Fuzz.Ini";
    Ecrire(g_racine + "/c/Vorlane/Settings/Fuzz.Ini", fichier);
    if (lisible && valeur.size() <= 254 && EcritureIni(programme, section, cle, valeur) &&
        LectureIni(programme, section, cle, "\x01") != valeur)
        fuzz::Faute("a settings value written does not read back");
    fuzz::ViderJournaux();
    return 0;
}
