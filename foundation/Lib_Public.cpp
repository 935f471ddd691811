// Interim forms, replaced by the full log and format procedures.
#include "foundation/Lib_Public.h"

#include <cmath>
#include <cstdio>

// The column numbers are ignored; the line goes to the options form's list once that form is
// loaded, before that to the main form's temporary one.
void TraceLog(int16_t, int16_t, int16_t, const std::string &text)
{
    (FrmSetupChargee ? state::FrmSetup.ListeLog : state::Frm_MainBis.ListeLogTemp).AddItem(text);
}
void TraceLogEncadre(int16_t a, int16_t b, int16_t c, const std::string &text, const std::string &)
{
    TraceLog(a, b, c, text);
}
void TraceLogForce(state::ListBoxState &list, const std::string &) { list.Clear(); }
std::string ExtraireBalise(const std::string &, const std::string &, const std::string &def) { return def; }
std::string SupprimeBalise(const std::string &text, const std::string &) { return text; }
// Right-aligns the rounded absolute value by keeping the last `width` characters: 7.6 in width 4
// with "0" gives "00008", then "0008". Sign and decimals are dropped, and 12345 gives "2345". A
// negative width would become a huge size.
std::string N2S(double value, int16_t width, int16_t, const std::string &fill)
{
    std::string digits = std::to_string(static_cast<long long>(std::llround(std::fabs(value))));
    std::string out(static_cast<size_t>(width), fill.empty() ? ' ' : fill[0]);
    out += digits;
    return out.substr(out.size() - static_cast<size_t>(width));
}
// Cuts or pads on the right: "AB" in width 4 with "-" gives "AB--", "ABCDE" in width 3 gives
// "ABC".
std::string Calibre(const std::string &text, const std::string &fill, int32_t width)
{
    std::string out = text.substr(0, static_cast<size_t>(width));
    out.resize(static_cast<size_t>(width), fill.empty() ? ' ' : fill[0]);
    return out;
}
std::string D2S(const QDateTime &d) { return d.toString("yyyyMMdd").toStdString(); }
std::string Date2StringEx(const QDateTime &d, const std::string &) { return d.toString("HH:mm:ss").toStdString(); }
std::string ClearChaine(std::string &text) { return text; }
