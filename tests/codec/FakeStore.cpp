#include "FakeStore.h"

#include "foundation/FormState.h"

namespace testing_codec {

std::vector<std::string> LignesLog()
{
    // The text of each line, after the time, the three columns and the gap.
    std::vector<std::string> textes;
    for (const std::string &l : (FrmSetupChargee ? state::FrmSetup.ListeLog : state::Frm_MainBis.ListeLogTemp).items()) {
        size_t pos = 0;
        for (int i = 0; i < 8 && pos != std::string::npos; ++i)
            pos = l.find(':', pos) + 1;
        textes.push_back(pos == 0 ? l : l.substr(pos));
    }
    return textes;
}

void ViderLog()
{
    state::FrmSetup.ListeLog.Clear();
    state::Frm_MainBis.ListeLogTemp.Clear();
}

} // namespace testing_codec
