#pragma once
// An access ACL entry added to a file or folder as `setfacl -m` adds it,
// written as the kernel keeps it (the xattr system.posix_acl_access, which
// the kernel checks): the mode's owner, group and others, the entry, and a
// mask that lets it do all it names. Or, as `setfacl -d -m` does, a
// folder's default ACL (system.posix_acl_default), which what is made in
// the folder takes as its own.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tests {

enum class EntreeACL : uint16_t { Utilisateur = 0x02, Groupe = 0x08 };

struct EntreeNommee {
    EntreeACL genre;
    unsigned id;
    unsigned permissions; // 4 read, 2 write, 1 search/execute
};

// The entries, in the kernel's order, over the mode's owner, group and
// others, with a mask that lets each do all it names. Answers whether the
// kernel took it.
inline bool EcrireACL(const std::string &chemin, std::vector<EntreeNommee> entrees, bool parDefaut = false)
{
    struct stat st {};
    if (::lstat(chemin.c_str(), &st) != 0)
        return false;
    std::sort(entrees.begin(), entrees.end(), [](const EntreeNommee &a, const EntreeNommee &b) {
        return a.genre != b.genre ? a.genre < b.genre : a.id < b.id;
    });
    std::vector<unsigned char> acl;
    const auto mot = [&](uint32_t v, int octets) {
        for (int i = 0; i < octets; ++i)
            acl.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const auto entree = [&](uint16_t tag, unsigned perm, uint32_t qui) {
        mot(tag, 2);
        mot(perm, 2);
        mot(qui, 4);
    };
    constexpr uint32_t kPersonne = 0xFFFFFFFFu;
    unsigned masque = (st.st_mode >> 3) & 7;
    mot(2, 4);
    entree(0x01, (st.st_mode >> 6) & 7, kPersonne);
    for (const EntreeNommee &e : entrees)
        if (e.genre == EntreeACL::Utilisateur)
            entree(0x02, e.permissions, e.id);
    entree(0x04, (st.st_mode >> 3) & 7, kPersonne);
    for (const EntreeNommee &e : entrees) {
        if (e.genre == EntreeACL::Groupe)
            entree(0x08, e.permissions, e.id);
        masque |= e.permissions;
    }
    entree(0x10, masque, kPersonne);
    entree(0x20, st.st_mode & 7, kPersonne);
    return ::setxattr(chemin.c_str(), parDefaut ? "system.posix_acl_default" : "system.posix_acl_access", acl.data(),
                      acl.size(), 0) == 0;
}

// PERMISSIONS: 4 read, 2 write, 1 search/execute. Answers whether the
// kernel took it.
inline bool AjouterACL(const std::string &chemin, EntreeACL genre, unsigned id, unsigned permissions,
                       bool parDefaut = false)
{
    return EcrireACL(chemin, {{genre, id, permissions}}, parDefaut);
}

// The named user entries of CHEMIN's access ACL.
inline std::vector<EntreeNommee> EntreesNommees(const std::string &chemin)
{
    std::vector<EntreeNommee> entrees;
    unsigned char acl[4096];
    const ssize_t n = ::lgetxattr(chemin.c_str(), "system.posix_acl_access", acl, sizeof acl);
    const auto mot = [&](ssize_t at, int octets) {
        uint32_t v = 0;
        for (int i = octets - 1; i >= 0; --i)
            v = (v << 8) | acl[at + i];
        return v;
    };
    for (ssize_t at = 4; at + 8 <= n; at += 8)
        if (mot(at, 2) == static_cast<uint16_t>(EntreeACL::Utilisateur))
            entrees.push_back({EntreeACL::Utilisateur, mot(at + 4, 4), mot(at + 2, 2)});
    return entrees;
}

// A folder of root's that a test hands to its own accounts alone: kept
// 0700, each of UIDS may read and search it (and reach what it holds),
// besides those it named before; nobody else may.
inline bool OuvrirAuxComptes(const std::string &dossier, const std::vector<unsigned> &uids)
{
    std::vector<EntreeNommee> entrees = EntreesNommees(dossier);
    for (const unsigned uid : uids)
        if (std::none_of(entrees.begin(), entrees.end(), [&](const EntreeNommee &e) { return e.id == uid; }))
            entrees.push_back({EntreeACL::Utilisateur, uid, 5});
    return ::chmod(dossier.c_str(), 0700) == 0 && EcrireACL(dossier, entrees);
}

} // namespace tests
