/*
 * Sends go through one replaceable function held for the whole process, so this layer needs no
 * link to the code that does the sending.
 */
#include "codec/DataSender.h"

#include "foundation/Branchements.h"

bool PbBInModeSendDataVersPosteCible = false;

namespace codec {
namespace {
// A static inside the function is built at first use, whatever the order in which other files'
// globals are initialised.
EnvoiDonnees& envoiInstalle() {
    static EnvoiDonnees envoi;
    return envoi;
}
} // namespace

void DefinirEnvoiDonnees(EnvoiDonnees envoi) { envoiInstalle() = std::move(envoi); }

std::vector<std::string> EnvoiDonneesVide()
{
    return EntreesVides("Codec", {EntreeBranchement{"EnvoiDonnees", static_cast<bool>(envoiInstalle())}});
}

void UDPSendDataPosteSourceVersPosteCible(int16_t Index, const std::string& AdresseIP, int32_t NoPort,
                                          const std::string& Message, bool& Abandon,
                                          const std::string& SubAppelant, int32_t& WaitingDuration) {
    if (!envoiInstalle()) {
        Abandon = true;
        return;
    }
    envoiInstalle()(Index, AdresseIP, NoPort, Message, Abandon, SubAppelant, WaitingDuration);
}

} // namespace codec
