#include "FakeStore.h"

#include "foundation/FormState.h"

namespace testing_codec {

std::vector<std::string> LignesLog()
{
    return (FrmSetupChargee ? state::FrmSetup.ListeLog : state::Frm_MainBis.ListeLogTemp).items();
}

void ViderLog()
{
    state::FrmSetup.ListeLog.Clear();
    state::Frm_MainBis.ListeLogTemp.Clear();
}

} // namespace testing_codec
