/*
 * Keeps the table of record layouts and the table of agreed text lengths, and reports where they
 * disagree. VerifierLayouts logs what EcartsLayouts gathers by running EcartsDuLayout on each
 * layout in the table. That check compares a layout with the sum of its own fields, the agreed
 * length, the record store's catalogue and the size of its record type. Both tables are constant,
 * so lookups are plain scans.
 */
#include "codec/Layouts.h"

#include "codec/RecordStore.h"
#include "codec/layouts/TousLesFichiers.h"
#include "foundation/Lib_Public.h"

namespace codec {

namespace {
// One line per file that has its layout.
const Layout *const kLayouts[] = {
    &kGLIM001,
    &kGLIM002,
    &kGLIM003,
    &kGLIM004,
    &kGLIM005,
    &kGLIM006,
    &kGLIM007,
    &kGLIM012,
    &kGLIM013,
    &kGLIM014,
    &kGLIM015,
    &kGLIM016,
    &kGLIM017,
    &kGLIM018,
    &kGLIM020,
    &kGLIM021,
    &kGLIM022,
    &kGLIM023,
    &kGLIM024,
    &kGLIM025,
    &kGLIM026,
    &kGLIM027,
    &kGLIM028,
    &kGLIM029,
    &kGLIM030,
    &kGLIM031,
    &kGLIM032,
    &kGLIM035,
    &kGLIM036,
    &kGLIM037,
    &kGLIM038,
    &kGLIM039,
    &kGLIM043,
    &kGLIM044,
    &kGLIM045,
    &kGLIM047,
    &kGLIM048,
    &kGLIM049,
    &kGLIM053,
    &kGLIM054,
    &kGLIM057,
    &kGLIM058,
};

// Record text lengths the peers agree on (the files sent, then those only received).
constexpr LongueurConvenue kLongueurs[] = {
    {1, 300},   {2, 100},   {3, 906},   {4, 109},   {5, 168},   {6, 448},   {7, 118},
    {12, 300},  {13, 306},  {14, 303},  {15, 100},  {16, 100},  {17, 1144}, {18, 280},
    {20, 303},  {21, 980},  {22, 903},  {23, 100},  {24, 100},  {25, 250},  {26, 156},
    {27, 50},   {29, 100},  {30, 259},  {31, 50},   {32, 250},  {35, 451},  {36, 100},
    {38, 1008}, {39, 315},  {43, 4009}, {44, 4027}, {45, 4024}, {47, 4085}, {48, 100},
    {49, 1026}, {53, 605},  {57, 100},  {58, 150},
    {28, 150},  {37, 623},  {54, 150},
};
} // namespace

// The span views a static table, so it stays valid for the whole run and the caller owns nothing.
std::span<const Layout *const> TousLesLayouts() { return kLayouts; }

const Layout *TrouverLayout(int16_t noFic)
{
    for (const Layout *l : kLayouts)
        if (l->NoFic == noFic)
            return l;
    return nullptr;
}

std::span<const LongueurConvenue> LongueursConvenues() { return kLongueurs; }

// The layout need not be in the table above. One layout can yield up to four lines, since a failed
// check does not stop the next ones.
std::vector<std::string> EcartsDuLayout(const Layout &layout)
{
    const Layout *const l = &layout;
    std::vector<std::string> ecarts;
    // The sum of the fields, not the declared TextLength, is what both text checks use. If the
    // fields make 48 where the layout and the peers say 50, two lines come out; if only the
    // declared length is off, just the first.
    const int calculee = ComputedTextLength(*l);
    const std::string nom = NomFichier(l->NoFic);
    if (calculee != l->TextLength)
        ecarts.push_back(nom + ": fields make " + std::to_string(calculee) + " characters, layout says " +
                         std::to_string(l->TextLength));
    // Stays null when the file has no entry, which is itself reported as a difference.
    const LongueurConvenue *convenue = nullptr;
    for (const LongueurConvenue &c : kLongueurs)
        if (c.NoFic == l->NoFic)
            convenue = &c;
    if (!convenue)
        ecarts.push_back(nom + ": no agreed record text length");
    else if (convenue->Longueur != calculee)
        ecarts.push_back(nom + ": record text of " + std::to_string(calculee) + " characters, peers expect " +
                         std::to_string(convenue->Longueur));
    const int32_t catalogue = Store().RecordLength(l->NoFic);
    // A catalogue length of zero or less gives nothing to compare with, so it is not counted as a
    // difference.
    if (catalogue > 0 && catalogue != l->StoredLength)
        ecarts.push_back(nom + ": stored record of " + std::to_string(l->StoredLength) +
                         " bytes, the catalogue says " + std::to_string(catalogue));
    // Only a record type smaller than the stored record is reported; a larger one is accepted. The
    // cast keeps the comparison signed.
    if (static_cast<int32_t>(l->RecordSize) < l->StoredLength)
        ecarts.push_back(nom + ": record type of " + std::to_string(l->RecordSize) + " bytes, stored record " +
                         std::to_string(l->StoredLength));
    return ecarts;
}

std::vector<std::string> EcartsLayouts()
{
    std::vector<std::string> ecarts;
    // The loop keeps the returned vector alive until it ends, so its strings can be moved out
    // instead of copied.
    for (const Layout *l : kLayouts)
        for (std::string &e : EcartsDuLayout(*l))
            ecarts.push_back(std::move(e));
    return ecarts;
}

// A difference is logged and turns the answer to false, nothing more: what to do about it is left
// to the caller.
bool VerifierLayouts()
{
    const std::vector<std::string> ecarts = EcartsLayouts();
    for (const std::string &e : ecarts)
        TraceLog(-1, -1, -1, "Err: Lib_Tandrel:VerifierLayouts: " + e);
    return ecarts.empty();
}

} // namespace codec
