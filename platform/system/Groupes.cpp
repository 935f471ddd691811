#include "platform/system/Groupes.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <gshadow.h>
#include <mutex>
#include <pwd.h>
#include <vector>

namespace platform::system {

namespace {

// UID's account name, or its number when it has none.
std::string NomDe(uid_t uid)
{
    std::vector<char> tampon(16384);
    passwd pw{};
    passwd *trouve = nullptr;
    if (::getpwuid_r(uid, &pw, tampon.data(), tampon.size(), &trouve) != 0 || !trouve)
        return std::to_string(uid);
    return trouve->pw_name;
}

// Whether a group's password, as /etc/group or /etc/gshadow writes it, lets
// nobody in: none, or locked ("!", "*"; "x" sends to gshadow).
bool SansMotDePasse(const char *motDePasse, bool ombre)
{
    return !motDePasse || !*motDePasse || *motDePasse == '!' || *motDePasse == '*' ||
           (!ombre && std::strcmp(motDePasse, "x") == 0);
}

// Whether nobody but UID belongs to the group line GR (of UID's own, or
// root's), nor may join it: no other member, no administrator who may add
// one, no password that lets one in, in /etc/group and /etc/gshadow; what
// cannot be read counts as someone who may.
bool LigneDeLuiSeul(const group &gr, const std::string &nom)
{
    for (char **m = gr.gr_mem; *m; ++m)
        if (nom != *m)
            return false;
    if (!SansMotDePasse(gr.gr_passwd, false))
        return false;
    std::vector<char> tamponOmbre(65536);
    sgrp sg{};
    sgrp *ombre = nullptr;
    int erreur = 0;
    while ((erreur = ::getsgnam_r(gr.gr_name, &sg, tamponOmbre.data(), tamponOmbre.size(), &ombre)) == ERANGE &&
           tamponOmbre.size() < (64u << 20))
        tamponOmbre.resize(tamponOmbre.size() * 4);
    if (erreur != 0 && erreur != ENOENT)
        return false;
    if (erreur == 0 && ombre) {
        for (char **m = ombre->sg_mem; m && *m; ++m)
            if (nom != *m)
                return false;
        for (char **a = ombre->sg_adm; a && *a; ++a)
            if (nom != *a)
                return false;
        if (!SansMotDePasse(ombre->sg_passwd, true))
            return false;
    }
    return true;
}

} // namespace

bool GroupeDeLuiSeul(gid_t gid, uid_t uid, std::string &fautif)
{
    const std::string nom = NomDe(uid);
    std::vector<char> tampon(65536);
    group gr{};
    group *trouve = nullptr;
    int erreur = 0;
    while ((erreur = ::getgrgid_r(gid, &gr, tampon.data(), tampon.size(), &trouve)) == ERANGE &&
           tampon.size() < (64u << 20))
        tampon.resize(tampon.size() * 4);
    if (erreur != 0 || !trouve)
        return false;
    fautif = trouve->gr_name;
    if (!LigneDeLuiSeul(*trouve, nom))
        return false;
    // The other lines of the number, as the system lists them all.
    static std::mutex verrou; // one walk of the group and account lines at a time
    const std::lock_guard<std::mutex> garde(verrou);
    bool seul = true;
    ::setgrent();
    for (;;) {
        while ((erreur = ::getgrent_r(&gr, tampon.data(), tampon.size(), &trouve)) == ERANGE &&
               tampon.size() < (64u << 20))
            tampon.resize(tampon.size() * 4);
        if (erreur != 0 || !trouve)
            break;
        if (trouve->gr_gid == gid && !LigneDeLuiSeul(*trouve, nom)) {
            fautif = trouve->gr_name;
            seul = false;
            break;
        }
    }
    ::endgrent();
    if (erreur != 0 && erreur != ENOENT)
        return false;
    passwd pw{};
    passwd *p = nullptr;
    ::setpwent();
    while (::getpwent_r(&pw, tampon.data(), tampon.size(), &p) == 0 && p)
        if (p->pw_gid == gid && p->pw_uid != uid)
            seul = false;
    ::endpwent();
    return seul;
}

} // namespace platform::system
