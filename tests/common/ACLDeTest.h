#pragma once
// An access ACL entry added to a file or folder as `setfacl -m` adds it,
// written as the kernel keeps it (the xattr system.posix_acl_access, which
// the kernel checks): the mode's owner, group and others, the entry, and a
// mask that lets it do all it names. Or, as `setfacl -d -m` does, a
// folder's default ACL (system.posix_acl_default), which what is made in
// the folder takes as its own.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tests {

enum class EntreeACL : uint16_t { Utilisateur = 0x02, Groupe = 0x08 };

// PERMISSIONS: 4 read, 2 write, 1 search/execute. Answers whether the
// kernel took it.
inline bool AjouterACL(const std::string &chemin, EntreeACL genre, unsigned id, unsigned permissions,
                       bool parDefaut = false)
{
    struct stat st {};
    if (::lstat(chemin.c_str(), &st) != 0)
        return false;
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
    mot(2, 4);
    entree(0x01, (st.st_mode >> 6) & 7, kPersonne);
    if (genre == EntreeACL::Utilisateur)
        entree(0x02, permissions, id);
    entree(0x04, (st.st_mode >> 3) & 7, kPersonne);
    if (genre == EntreeACL::Groupe)
        entree(0x08, permissions, id);
    entree(0x10, ((st.st_mode >> 3) & 7) | permissions, kPersonne);
    entree(0x20, st.st_mode & 7, kPersonne);
    return ::setxattr(chemin.c_str(), parDefaut ? "system.posix_acl_default" : "system.posix_acl_access", acl.data(),
                      acl.size(), 0) == 0;
}

} // namespace tests
