#pragma once
// A temporary folder removed with all it holds on its bytes: QTemporaryDir
// names files as texts and leaves behind those whose names are no UTF-8.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tests {

class DossierTemporaire {
public:
    DossierTemporaire()
    {
        std::string modele = (std::filesystem::temp_directory_path() / "tandrel-XXXXXX").string();
        if (::mkdtemp(modele.data()))
            chemin_ = modele;
    }
    ~DossierTemporaire()
    {
        std::error_code ec;
        if (!chemin_.empty())
            std::filesystem::remove_all(chemin_, ec);
    }
    DossierTemporaire(const DossierTemporaire &) = delete;
    DossierTemporaire &operator=(const DossierTemporaire &) = delete;

    bool valide() const { return !chemin_.empty(); }
    const std::string &chemin() const { return chemin_; }

private:
    std::string chemin_;
};

} // namespace tests
