#pragma once

#include "base/bytes.h"
#include "base/uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestran {

using Json = nlohmann::json;

// One JSON document in UTF-8; absent on a syntax error, ill-formed UTF-8 or trailing content.
std::optional<Json> parseJson(std::string_view text);
std::optional<Json> parseJson(const Bytes& bytes);

// Whether no array or object of `text` lies deeper than `limit`, looked at without parsing: a
// document nested far deeper costs the parser time and memory for nothing. Brackets inside
// strings do not count.
bool jsonNestingWithin(std::string_view text, int limit);

// Compact JSON (no white space, keys in ascending byte order, non-ASCII as UTF-8) with every "/"
// written "\/". Absent when a string is not valid UTF-8 or a number is not finite.
std::optional<std::string> writeJson(const Json& value);

// Reads the typed fields of one JSON object strictly. Required readers fail the reader when the
// key is missing, null or of another kind and then give an empty value; optional readers give
// absent for a missing key or null and fail the reader for another kind. Check ok() after the
// last read. A reader of something that is not an object has failed from the start.
class JsonReader {
public:
    explicit JsonReader(const Json& object);

    bool ok() const { return ok_; }

    std::string string(std::string_view key);
    // Integral JSON numbers that fit in 64 bits; 1.0 or 1e3 are not integers here.
    std::int64_t integer(std::string_view key);
    // Any JSON number.
    double number(std::string_view key);
    bool boolean(std::string_view key);
    // A string holding a UUID text in either letter case.
    Uuid uuid(std::string_view key);
    // A string holding padded standard Base64.
    Bytes bytes(std::string_view key);
    // A nested object; an empty object when the read failed.
    const Json& object(std::string_view key);

    std::optional<std::string> optionalString(std::string_view key);
    std::optional<std::int64_t> optionalInteger(std::string_view key);
    std::optional<double> optionalNumber(std::string_view key);
    std::optional<bool> optionalBoolean(std::string_view key);
    std::optional<Uuid> optionalUuid(std::string_view key);
    std::optional<Bytes> optionalBytes(std::string_view key);
    // Null when missing or null.
    const Json* optionalObject(std::string_view key);

private:
    // The value under `key`; null when it is missing or null, failing the reader if `required`.
    const Json* find(std::string_view key, bool required);
    template <class T> std::optional<T> read(std::string_view key, bool required);

    const Json& object_;
    bool ok_;
};

} // namespace kestran
