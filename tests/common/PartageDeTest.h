#pragma once
// Samba user shares planted by a test (root), taken away at its end with
// the folders it had to make for them, so that the machine is left as the
// test found it. Every root start reads the shares of the whole machine:
// a test that plants one belongs to a suite whose name begins with
// "Machine", which CTest runs alone (cmake/Tandrel.cmake).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tests {

// The folder CHEMIN, made with those above it that were missing; the
// destructor removes those, deepest first, while they are empty.
class DossiersPlantes {
public:
    explicit DossiersPlantes(const std::string &chemin)
    {
        std::vector<std::string> manquants;
        for (std::filesystem::path p = chemin; p.has_relative_path() && !std::filesystem::exists(p);
             p = p.parent_path())
            manquants.push_back(p.string());
        for (auto d = manquants.rbegin(); d != manquants.rend() && ::mkdir(d->c_str(), 0755) == 0; ++d)
            faits_.push_back(*d);
    }
    ~DossiersPlantes()
    {
        for (auto d = faits_.rbegin(); d != faits_.rend() && ::rmdir(d->c_str()) == 0; ++d) {
        }
    }
    DossiersPlantes(const DossiersPlantes &) = delete;
    DossiersPlantes &operator=(const DossiersPlantes &) = delete;

private:
    std::vector<std::string> faits_;
};

class PartagesDeTest {
public:
    static constexpr const char *Dossier = "/var/lib/samba/usershares";

    PartagesDeTest() : dossiers_(Dossier) {}
    ~PartagesDeTest()
    {
        for (const std::string &f : plantes_)
            ::unlink(f.c_str());
    }
    PartagesDeTest(const PartagesDeTest &) = delete;
    PartagesDeTest &operator=(const PartagesDeTest &) = delete;

    // The share NOM of user UID (group GID) for FOLDER, in its file FICHIER
    // of the shares folder; answers that file's path ("" when it could not
    // be written).
    std::string Partager(const std::string &fichier, const std::string &nom, const std::string &dossier, uid_t uid,
                         gid_t gid)
    {
        const std::string chemin = Planter(fichier);
        std::ofstream(chemin) << "#VERSION 2\npath=" << dossier << "\nusershare_acl=S-1-1-0:F\nsharename=" << nom
                              << "\n";
        return ::chown(chemin.c_str(), uid, gid) == 0 ? chemin : std::string();
    }
    // A link named FICHIER in the shares folder to CIBLE.
    bool Lier(const std::string &fichier, const std::string &cible)
    {
        return ::symlink(cible.c_str(), Planter(fichier).c_str()) == 0;
    }

private:
    std::string Planter(const std::string &fichier)
    {
        plantes_.push_back(std::string(Dossier) + "/" + fichier);
        return plantes_.back();
    }

    DossiersPlantes dossiers_;
    std::vector<std::string> plantes_;
};

} // namespace tests
