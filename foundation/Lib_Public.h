#pragma once
// Module Lib_Public: the technical log and the text, number and date formats.
// Texts are Windows-1252 byte strings.
#include "foundation/FormState.h"

#include <QDateTime>
#include <cstdint>
#include <string>

// Technical log.
void TraceLog(int16_t col1, int16_t col2, int16_t col3, const std::string &text);
void TraceLogEncadre(int16_t col1, int16_t col2, int16_t col3, const std::string &text,
                     const std::string &frame);
void TraceLogForce(state::ListBoxState &list, const std::string &caller);

// Tagged text.
std::string ExtraireBalise(const std::string &text, const std::string &tag, const std::string &def);
std::string SupprimeBalise(const std::string &text, const std::string &tag);

// Fixed widths, dates, cleaning.
std::string N2S(double value, int16_t width, int16_t decimals, const std::string &fill);
std::string Calibre(const std::string &text, const std::string &fill, int32_t width);
std::string D2S(const QDateTime &date);
std::string Date2StringEx(const QDateTime &date, const std::string &pattern);
std::string ClearChaine(std::string &text);
