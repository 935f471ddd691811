#pragma once
// What a test made that someone other than its own accounts may write: a
// test run by root hands its folders to the accounts it made, never to the
// machine's other users, whose files root's processes would then open.
//
// A path counts when a user who is none of the accounts may reach it (search
// every folder from "/" down) and write it: as its owner, through the group
// bits or an ACL entry of a group that is not the accounts' alone, through a
// named ACL entry of another user, or as any other user. A folder's default
// ACL counts as a write too: what is made in it later takes that entry.
// Every kind of user is judged at once, so a path reached by one outsider and
// written by another counts as well: a loose judgement, never a blind one.
#include <grp.h>
#include <gshadow.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tests {

namespace ecriture_d_autrui {

// Root, always one of a test's accounts, and those the test names.
inline bool Notre(const std::vector<uid_t> &comptes, uid_t uid)
{
    return uid == 0 || std::find(comptes.begin(), comptes.end(), uid) != comptes.end();
}

inline bool NotreNom(const std::vector<uid_t> &comptes, const char *nom)
{
    const passwd *p = ::getpwnam(nom);
    return p && Notre(comptes, p->pw_uid);
}

// Whether nobody but the accounts is in group GID or may join it: every
// name of the number, its members, the users it is the first group of, and
// its gshadow line (members, administrators, a password that lets in).
inline bool NotreGroupe(const std::vector<uid_t> &comptes, gid_t gid)
{
    bool notre = true;
    std::vector<std::string> noms;
    ::setgrent();
    while (const group *g = ::getgrent()) {
        if (g->gr_gid != gid)
            continue;
        noms.push_back(g->gr_name);
        for (char **m = g->gr_mem; *m; ++m)
            notre = notre && NotreNom(comptes, *m);
        notre = notre && (!g->gr_passwd[0] || g->gr_passwd[0] == '!' || g->gr_passwd[0] == '*' ||
                          std::string(g->gr_passwd) == "x");
    }
    ::endgrent();
    ::setpwent();
    while (const passwd *p = ::getpwent())
        notre = notre && (p->pw_gid != gid || Notre(comptes, p->pw_uid));
    ::endpwent();
    for (const std::string &nom : noms) {
        const sgrp *s = ::getsgnam(nom.c_str());
        if (!s)
            continue; // no line: no password, no member but /etc/group's
        for (char **m = s->sg_mem; *m; ++m)
            notre = notre && NotreNom(comptes, *m);
        for (char **a = s->sg_adm; *a; ++a)
            notre = notre && NotreNom(comptes, *a);
        notre = notre && (!s->sg_passwd[0] || s->sg_passwd[0] == '!' || s->sg_passwd[0] == '*');
    }
    return notre;
}

// The rights (4 read, 2 write, 1 search) that someone who is none of the
// accounts may have on the ACL held by attribute NOM, as the kernel keeps
// it; -1 when the path has none.
inline int DroitsDeLACL(const std::vector<uid_t> &comptes, const std::string &chemin, const char *nom)
{
    unsigned char acl[4096];
    const ssize_t n = ::lgetxattr(chemin.c_str(), nom, acl, sizeof acl);
    if (n < 4)
        return -1;
    const auto mot = [&](size_t at, int octets) {
        uint32_t v = 0;
        for (int i = octets - 1; i >= 0; --i)
            v = (v << 8) | acl[at + static_cast<size_t>(i)];
        return v;
    };
    int masque = 7, autres = 0, groupe = 0;
    for (size_t at = 4; at + 8 <= static_cast<size_t>(n); at += 8)
        if (mot(at, 2) == 0x10)
            masque = static_cast<int>(mot(at + 2, 2));
    struct stat st {};
    ::lstat(chemin.c_str(), &st);
    for (size_t at = 4; at + 8 <= static_cast<size_t>(n); at += 8) {
        const uint32_t tag = mot(at, 2), qui = mot(at + 4, 4);
        const int droits = static_cast<int>(mot(at + 2, 2));
        if ((tag == 0x02 && !Notre(comptes, qui)) || (tag == 0x04 && !NotreGroupe(comptes, st.st_gid)) ||
            (tag == 0x08 && !NotreGroupe(comptes, qui)))
            groupe |= droits & masque;
        else if (tag == 0x20)
            autres = droits;
    }
    return groupe | autres;
}

// The rights someone who is none of the accounts may have on CHEMIN.
inline int Droits(const std::vector<uid_t> &comptes, const std::string &chemin, const struct stat &st)
{
    if (!Notre(comptes, st.st_uid))
        return 7; // its owner may give itself anything
    const int acl = DroitsDeLACL(comptes, chemin, "system.posix_acl_access");
    if (acl >= 0)
        return acl;
    return static_cast<int>(st.st_mode & 07) | (NotreGroupe(comptes, st.st_gid) ? 0 : (st.st_mode >> 3) & 07);
}

} // namespace ecriture_d_autrui

// The paths under RACINE, itself included, that a user who is none of
// COMPTES (root is always one) may write; empty when there are none. Links
// are not followed: what they lead to is judged where it was made.
inline std::vector<std::string> CheminsDAutrui(const std::string &racine, const std::vector<uid_t> &comptes)
{
    namespace fs = std::filesystem;
    using namespace ecriture_d_autrui;
    const auto cherche = [&](const std::string &chemin) {
        struct stat st {};
        return ::lstat(chemin.c_str(), &st) == 0 && (Droits(comptes, chemin, st) & 1);
    };
    // Above RACINE: whether an outsider reaches it at all.
    bool atteint = true;
    fs::path haut;
    for (const fs::path &partie : fs::path(racine).parent_path()) {
        haut /= partie;
        atteint = atteint && cherche(haut.string());
    }
    std::vector<std::string> ecrits;
    if (!atteint)
        return ecrits;
    // Depth first, a folder's entries only where an outsider may search it.
    std::vector<std::string> reste{racine};
    while (!reste.empty()) {
        const std::string chemin = reste.back();
        reste.pop_back();
        struct stat st {};
        if (::lstat(chemin.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        const int droits = Droits(comptes, chemin, st);
        const int parDefaut = S_ISDIR(st.st_mode) ? DroitsDeLACL(comptes, chemin, "system.posix_acl_default") : -1;
        if ((droits & 2) || (parDefaut >= 0 && (parDefaut & 2)))
            ecrits.push_back(chemin);
        if (!S_ISDIR(st.st_mode) || !(droits & 1))
            continue;
        std::error_code ec;
        for (const fs::directory_entry &e : fs::directory_iterator(chemin, ec))
            reste.push_back(e.path().string());
    }
    std::sort(ecrits.begin(), ecrits.end());
    return ecrits;
}

} // namespace tests
