#pragma once
// Text form of the record fields: fixed widths, no separators. A number that
// does not fit its width is written as the nearest value that does, so the
// fields after it keep their places.
#include <cstdint>
#include <string>

// A Boolean as the records store it: 16 bits, True = -1.
struct VbBoolean {
    int16_t Value = 0;
    bool operator==(const VbBoolean &) const = default;
};
constexpr int16_t VbTrue = -1;

namespace codec {

constexpr int kLargeurInteger = 5;
constexpr int kLargeurLong = 10;
constexpr int kLargeurByte = 3;
constexpr int kLargeurBoolean = 1;

// What each width carries: one character goes to the sign of a negative.
constexpr int64_t kIntegerTexteMin = -9999;
constexpr int64_t kIntegerTexteMax = 32767;
constexpr int64_t kLongTexteMin = -999999999;
constexpr int64_t kLongTexteMax = 2147483647;

// How a Single becomes the whole number of hundredths that travels.
enum class SingleRounding {
    ViaSingle, // product rounded to single precision first (the common rule)
    Direct     // product rounded straight from double precision
};

// Decimal text of exactly `width` characters, filled with "0"; a negative
// value has "-" first and the last digits of its magnitude after it.
std::string TexteNombre(int64_t value, int width);

// The value held within [lo, hi]; `borne` tells whether it had to be.
int64_t Borner(int64_t value, int64_t lo, int64_t hi, bool &borne);

// Hundredths of a Single, held within the Long text range (NaN gives 0).
int64_t SingleVersCentiemes(float value, SingleRounding mode, bool &borne);

// The field encoders.
std::string ConcateneInteger(int16_t value);
std::string ConcateneLong(int32_t value);
std::string ConcateneByte(uint8_t value);
std::string ConcateneBool(VbBoolean value);
std::string ConcateneCheckCodesASCII(std::string text);

// A decimal number read as the original's Val reads it: leading "-",
// leading zeros, blanks ignored, stops at the first character that cannot
// continue the number; empty text gives 0.
double ValTexte(const std::string &text);

// Decoders of the received text; false when the value does not fit the type.
bool DecodeInteger(const std::string &text, int16_t &out);
bool DecodeLong(const std::string &text, int32_t &out);
bool DecodeByte(const std::string &text, uint8_t &out);
bool DecodeSingle(const std::string &text, float &out);
VbBoolean DecodeBoolean(const std::string &text);

} // namespace codec
