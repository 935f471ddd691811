#pragma once
// Module Lib_Public: the technical log, the text, number and date formats and
// the station-validity masks. Texts are Windows-1252 byte strings.
#include "foundation/FormState.h"

#include <QDateTime>
#include <cstddef>
#include <cstdint>
#include <string>

// Technical log. A negative column is left blank.
void TraceLog(int16_t col1, int16_t col2, int16_t col3, const std::string &text);
void TraceLogEncadre(int16_t col1, int16_t col2, int16_t col3, const std::string &text,
                     const std::string &frame);
void TraceLogForce(state::ListBoxState &list, const std::string &caller);
// A line that goes to the "Incidents" page though it is not an "Err:" line:
// good news about an incident listed there.
void TraceLogIncident(int16_t col1, int16_t col2, int16_t col3, const std::string &text);

// Lines kept in the options form's buffer while the day file cannot be
// opened; beyond it the oldest lines give way.
constexpr size_t TraceLogLignesGardeesMax = 10000;
// Lines the "Incidents" page keeps, the newest: beyond them the oldest
// tenth gives way at once, so that its view is drawn again once in so many
// lines, not at each. A peer that sends junk brings an "Err:" line a
// datagram; the day log keeps them all.
constexpr size_t TraceLogIncidentsGardesMax = 1000;
// Alternate day file names ("YYYYMMDD(n).Log") one flush tries when the day
// file is held or refused, before it keeps its lines for the next flush.
constexpr int TraceLogEssaisNomsAlternatifsMax = 10;

// The day log's upkeep (its day header, size check and purge) is the
// program's: a helper process (the launcher) adds its lines without it.
void TraceLogSansEntretien();

// Forgets what the log kept from line to line (gap reference, header, size
// check and purge days, alternate counter, repeated lines), as at the start of a run.
void TraceLogResetRunState();

// Tagged text.
std::string ExtraireBalise(const std::string &text, const std::string &tag, const std::string &def);
std::string SupprimeBalise(const std::string &text, const std::string &tag);

// Fixed widths, dates, cleaning.
std::string N2S(double value, int16_t width, int16_t decimals, const std::string &fill);
std::string Calibre(const std::string &text, const std::string &fill, int32_t width);
std::string D2S(const QDateTime &date);
std::string Date2StringEx(const QDateTime &date, const std::string &pattern);
std::string ClearChaine(std::string &text);

// Station-validity masks: 20 characters "O"/"N" (station k at character k),
// packed into 5 or 10 characters.
std::string StationValidite_05_To_20(const std::string &compact);
std::string StationValidite_20_To_05_Chaine(const std::string &mask);
std::string StationValidite_10_To_20(const std::string &compact);
std::string StationValidite_20_To_10_Chaine(const std::string &mask);

// Numbers read from settings texts.
// The number a text begins with (blanks, a sign, digits, one point); 0 when
// it begins with none.
double ValNombre(const std::string &text);
// That leading number rounded to a 16-bit integer; error 6 beyond its range.
int16_t ValEntier16(const std::string &text);
// The same as a 32-bit integer (ports, milliseconds).
int32_t ValEntier32(const std::string &text);
// The same leading number without the error, for texts from outside: false
// when it lies beyond the type's range, `value` then unchanged.
bool LireEntier16(const std::string &text, int16_t &value);
bool LireEntier32(const std::string &text, int32_t &value);
// The whole text as a 16-bit integer (blanks around allowed, halves to the
// even neighbour); error 13 when it is not a number, 6 beyond the range.
int16_t CIntTexte(const std::string &text);
