/*
 * Writes two function addresses into the object that Crochets() returns by reference, leaving its
 * other entries untouched.
 */
#include "engine/CrochetsReseau.h"

#include "codec/LinkTest.h"
#include "engine/CrochetsMoteur.h"
#include "options/PeersEmission.h"

namespace engine {

void InstallerCrochetsReseau()
{
    CrochetsMoteur &c = Crochets();
    c.TesterLaConnexion = TesterLaConnexion;
    c.AlertesDeconnexionDues = options::AlertesDeconnexionDues;
}

} // namespace engine
