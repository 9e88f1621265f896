// Field value encodings of Paradox records. Numbers are stored big-endian with the sign bit
// flipped (doubles: every bit flipped when negative), so that stored bytes compare in value
// order and an all-zero field is blank. Dates count days from 1 January of year 1 (day 1);
// times count milliseconds since midnight; timestamps are doubles of milliseconds on the same
// day count. BCD fields hold a sign/decimals byte and 32 packed digits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bde/fields.h"

namespace bde {

bool IsPxBlank(const uint8_t* p, size_t n);
void EncodePxInt(uint8_t* p, int bytes, int64_t v);
int64_t DecodePxInt(const uint8_t* p, int bytes);
void EncodePxDouble(uint8_t* p, double v);
double DecodePxDouble(const uint8_t* p);

TDbfDate PxDateOfDays(int64_t days);
int64_t PxDaysOfDate(const TDbfDate& d);

std::string FormatPxDate(const TDbfDate& d);            // YYYY-MM-DD
std::string FormatPxTime(int32_t ms);                   // HH:MM:SS, .mmm when not whole seconds
std::string FormatPxNumber(double v);                   // shortest text that reads back the same
std::optional<TDbfDate> ParsePxDate(std::string_view s);
std::optional<int32_t> ParsePxTime(std::string_view s);

// BCD: the value as decimal text with exactly `decimals` digits after the point.
std::string DecodePxBcd(const uint8_t* p, int decimals);
// Stores decimal text (rounded half away from zero to `decimals`); false when it is not a
// number or has more than 32 - decimals integer digits.
bool EncodePxBcd(uint8_t* p, int decimals, std::string_view text);

std::string HexOf(std::string_view bytes);
std::optional<std::string> ParseHex(std::string_view hex);

}  // namespace bde
