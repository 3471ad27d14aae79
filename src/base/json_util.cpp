#include "base/json_util.h"

#include "base/base64.h"

#include <cmath>
#include <limits>

namespace kestran {

namespace {

bool allNumbersFinite(const Json& value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& item : value)
            if (!allNumbersFinite(item))
                return false;
    }
    return true;
}

const Json& emptyObject()
{
    static const Json empty = Json::object();
    return empty;
}

std::optional<std::string> asString(const Json& v)
{
    if (!v.is_string())
        return std::nullopt;
    return v.get<std::string>();
}

std::optional<std::int64_t> asInteger(const Json& v)
{
    if (v.is_number_integer() && !v.is_number_unsigned())
        return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

std::optional<double> asNumber(const Json& v)
{
    if (!v.is_number())
        return std::nullopt;
    return v.get<double>();
}

std::optional<bool> asBoolean(const Json& v)
{
    if (!v.is_boolean())
        return std::nullopt;
    return v.get<bool>();
}

std::optional<Uuid> asUuid(const Json& v)
{
    if (!v.is_string())
        return std::nullopt;
    return Uuid::parse(v.get_ref<const std::string&>());
}

std::optional<Bytes> asBytes(const Json& v)
{
    if (!v.is_string())
        return std::nullopt;
    return base64Decode(v.get_ref<const std::string&>());
}

template <class T> std::optional<T> convert(const Json& v)
{
    if constexpr (std::is_same_v<T, std::string>)
        return asString(v);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return asInteger(v);
    else if constexpr (std::is_same_v<T, double>)
        return asNumber(v);
    else if constexpr (std::is_same_v<T, bool>)
        return asBoolean(v);
    else if constexpr (std::is_same_v<T, Uuid>)
        return asUuid(v);
    else
        return asBytes(v);
}

} // namespace

std::optional<Json> parseJson(std::string_view text)
{
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> parseJson(const Bytes& bytes)
{
    return parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool jsonNestingWithin(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<std::string> writeJson(const Json& value)
{
    if (!allNumbersFinite(value))
        return std::nullopt;
    std::string text;
    try {
        text = value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    // A "/" of the dumped text can only stand inside a string.
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

JsonReader::JsonReader(const Json& object) : object_(object), ok_(object.is_object()) {}

const Json* JsonReader::find(std::string_view key, bool required)
{
    if (!ok_)
        return nullptr;
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
        if (required)
            ok_ = false;
        return nullptr;
    }
    return &*it;
}

template <class T> std::optional<T> JsonReader::read(std::string_view key, bool required)
{
    const Json* v = find(key, required);
    if (!v)
        return std::nullopt;
    auto value = convert<T>(*v);
    if (!value)
        ok_ = false;
    return value;
}

std::string JsonReader::string(std::string_view key)
{
    return read<std::string>(key, true).value_or(std::string());
}

std::int64_t JsonReader::integer(std::string_view key)
{
    return read<std::int64_t>(key, true).value_or(0);
}

double JsonReader::number(std::string_view key)
{
    return read<double>(key, true).value_or(0.0);
}

bool JsonReader::boolean(std::string_view key)
{
    return read<bool>(key, true).value_or(false);
}

Uuid JsonReader::uuid(std::string_view key)
{
    return read<Uuid>(key, true).value_or(Uuid());
}

Bytes JsonReader::bytes(std::string_view key)
{
    return read<Bytes>(key, true).value_or(Bytes());
}

const Json& JsonReader::object(std::string_view key)
{
    const Json* v = find(key, true);
    if (v && v->is_object())
        return *v;
    ok_ = false;
    return emptyObject();
}

std::optional<std::string> JsonReader::optionalString(std::string_view key)
{
    return read<std::string>(key, false);
}

std::optional<std::int64_t> JsonReader::optionalInteger(std::string_view key)
{
    return read<std::int64_t>(key, false);
}

std::optional<double> JsonReader::optionalNumber(std::string_view key)
{
    return read<double>(key, false);
}

std::optional<bool> JsonReader::optionalBoolean(std::string_view key)
{
    return read<bool>(key, false);
}

std::optional<Uuid> JsonReader::optionalUuid(std::string_view key)
{
    return read<Uuid>(key, false);
}

std::optional<Bytes> JsonReader::optionalBytes(std::string_view key)
{
    return read<Bytes>(key, false);
}

const Json* JsonReader::optionalObject(std::string_view key)
{
    const Json* v = find(key, false);
    if (v && !v->is_object()) {
        ok_ = false;
        return nullptr;
    }
    return v;
}

} // namespace kestran
