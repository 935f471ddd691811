/*
 * Keeps the senders by name in one map built on first use; a lookup goes through find, so an
 * unknown name adds no entry.
 */
#include "engine/ContextCall.h"

#include <map>

namespace engine {
namespace {
std::map<std::string, ContexteEnvoi> &table() {
    static std::map<std::string, ContexteEnvoi> contextes;
    return contextes;
}
} // namespace

void DefinirContexte(const std::string &nomEnvoi, ContexteEnvoi envoi) { table()[nomEnvoi] = envoi; }

ContexteEnvoi ContexteNomme(const std::string &nomEnvoi) {
    auto it = table().find(nomEnvoi);
    return it == table().end() ? nullptr : it->second;
}

} // namespace engine
